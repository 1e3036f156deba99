# JUCE, built once into the static library vx_juce that every executable links, instead of
# each target compiling the modules again. Dependants get JUCE's include directories as
# SYSTEM (its headers' warnings stay out of our builds) and its compile definitions.
include_guard(GLOBAL)

find_package(JUCE 7.0.5 CONFIG REQUIRED)

set(VX_JUCE_MODULES juce_core juce_events juce_audio_basics juce_audio_devices)

add_library(vx_juce STATIC)
# The module targets carry the sources; linked privately they are compiled here only.
target_link_libraries(vx_juce
  PRIVATE ${VX_JUCE_MODULES}
  # https downloads of firmware files
  PRIVATE juce::pkgconfig_JUCE_CURL_LINUX_DEPS)

# Settings that the library and every file including JUCE must agree on.
target_compile_definitions(vx_juce PUBLIC
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  JUCE_STANDALONE_APPLICATION=1
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=1)

foreach(module IN LISTS VX_JUCE_MODULES)
  target_include_directories(vx_juce SYSTEM INTERFACE
    $<TARGET_PROPERTY:${module},INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_definitions(vx_juce INTERFACE
    $<TARGET_PROPERTY:${module},INTERFACE_COMPILE_DEFINITIONS>)
endforeach()

# JUCE's own sources are third-party code: no warnings of ours, none of its own in our log.
target_compile_options(vx_juce PRIVATE -w)
