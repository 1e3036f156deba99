# Shared build settings: warnings, sanitizer flags per variant and test helpers.

if(VX_VARIANT STREQUAL "asan")
  set(VX_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(VX_VARIANT STREQUAL "tsan")
  set(VX_SANITIZE_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
elseif(VX_VARIANT STREQUAL "fuzz")
  # Library code gets coverage instrumentation; the targets link the fuzzer runtime.
  set(VX_SANITIZE_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
elseif(VX_VARIANT STREQUAL "plain")
  set(VX_SANITIZE_FLAGS "")
else()
  message(FATAL_ERROR "Unknown VX_VARIANT '${VX_VARIANT}'")
endif()

if(VX_SANITIZE_FLAGS)
  add_compile_options(${VX_SANITIZE_FLAGS})
  if(VX_VARIANT STREQUAL "fuzz")
    add_link_options(-fsanitize=address,undefined)
  else()
    add_link_options(${VX_SANITIZE_FLAGS})
  endif()
endif()

# The sanitizer trees exist to check, not to run fast: their own build type compiles with
# -Og, which takes about half the time of -O2 under the sanitizers and keeps stack traces
# exact, and with line tables only (-g1): sanitizer reports keep their files and lines, and a
# file compiles in about a sixth less time than with full debug information. Assertions stay
# off as in the other trees, so every tree tests the same code.
set(CMAKE_C_FLAGS_CHECK "-Og -g1 -DNDEBUG" CACHE STRING "C flags of the Check build type")
set(CMAKE_CXX_FLAGS_CHECK "-Og -g1 -DNDEBUG" CACHE STRING "C++ flags of the Check build type")
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  if(VX_VARIANT STREQUAL "asan" OR VX_VARIANT STREQUAL "tsan")
    set(CMAKE_BUILD_TYPE Check CACHE STRING "" FORCE)
  else()
    set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
  endif()
endif()

# Our own code builds clean with these; third-party targets do not get them.
function(vx_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# Sources are compiled in batches of eight, one translation unit a batch: the standard headers,
# the gtest machinery and the templates the files share are then compiled and instrumented once
# a batch instead of once a file, which takes the sanitizer builds to about a third of their
# time. A file's own helpers therefore live in an anonymous namespace under names no other file
# of its target uses. A tree configured with -DVX_BATCHES=OFF compiles file by file, which
# rebuilds faster when one file changes again and again.
function(vx_batches target)
  if(VX_BATCHES)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()

# vx_device_test(NAME <name> SOURCES <files...> LIBS <libs...> [THREADED])
# A test of the device library or API code: built in the asan variant, and in the
# tsan variant as well when it runs threads of its own or of the library.
function(vx_device_test)
  cmake_parse_arguments(T "THREADED" "NAME" "SOURCES;LIBS" ${ARGN})
  set(build OFF)
  if(VX_VARIANT STREQUAL "asan")
    set(build ON)
  elseif(VX_VARIANT STREQUAL "tsan" AND T_THREADED)
    set(build ON)
  endif()
  if(NOT build)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  vx_warnings(${T_NAME})
  vx_batches(${T_NAME})
  set(environment "")
  if(VX_VARIANT STREQUAL "tsan")
    set(environment ENVIRONMENT
        "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp")
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 ${environment})
endfunction()

# vx_plain_test(NAME <name> SOURCES <files...> LIBS <libs...>)
# A test that needs JUCE, the browser or a window: plain variant only.
function(vx_plain_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT VX_VARIANT STREQUAL "plain")
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  vx_warnings(${T_NAME})
  vx_batches(${T_NAME})
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# vx_test_folder(<prefix> LIBS <libs...>): the tests of one folder. *_test.cpp become
# <prefix>_tests (single-threaded); *_threadtest.cpp become <prefix>_threaded_tests, which the
# tsan variant runs as well.
function(vx_test_folder prefix)
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  file(GLOB single CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB threaded CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_threadtest.cpp)
  if(single)
    vx_device_test(NAME ${prefix}_tests SOURCES ${single} LIBS ${F_LIBS})
  endif()
  if(threaded)
    vx_device_test(NAME ${prefix}_threaded_tests SOURCES ${threaded} LIBS ${F_LIBS} THREADED)
  endif()
endfunction()
