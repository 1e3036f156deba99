# The web page's script bundle, built from resources/page by its npm project:
#   npm ci        when the lock file changes (a stamp per build tree); the registry is needed
#                 for the first install only, later ones come from npm's cache
#   tsc           type errors fail the build
#   esbuild       the bundle, when a page source changes
#   Vitest        the page's tests, as the CTest test page_tests
# vx_page_bundle(<var>) sets <var> to the bundle's path and adds the target vx_page.

set(VX_MINIMUM_NODE_VERSION 18)

function(vx_page_bundle out)
  find_program(VX_NODE node)
  find_program(VX_NPM npm)
  if(NOT VX_NODE OR NOT VX_NPM)
    message(FATAL_ERROR "The web page is built with Node.js ${VX_MINIMUM_NODE_VERSION} or later and npm, "
      "and one of them is missing: install them (apt-get install nodejs npm), or pass a prebuilt "
      "bundle with -DVX_WEB_BUNDLE=<path to main.js>.")
  endif()
  execute_process(COMMAND ${VX_NODE} --version OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE failed)
  string(REGEX MATCH "^v([0-9]+)" major "${version}")
  if(failed OR NOT major OR CMAKE_MATCH_1 LESS VX_MINIMUM_NODE_VERSION)
    message(FATAL_ERROR "The web page's tools need Node.js ${VX_MINIMUM_NODE_VERSION} or later; "
      "${VX_NODE} is '${version}'. Install a newer one, or pass a prebuilt bundle with "
      "-DVX_WEB_BUNDLE=<path to main.js>.")
  endif()

  set(page ${PROJECT_SOURCE_DIR}/resources/page)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/page)
  set(installed ${work}/npm-ci.stamp)
  set(checked ${work}/typecheck.stamp)
  set(bundle ${work}/main.js)
  # The stamps live here; Ninja makes an output's folder itself, Makefiles do not.
  file(MAKE_DIRECTORY ${work})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${page}/src/*.ts ${page}/src/*.tsx)
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${page}/tests/*.ts)

  add_custom_command(OUTPUT ${installed}
    COMMAND ${VX_NPM} ci --ignore-scripts --prefer-offline --no-audit --no-fund --loglevel=error
    COMMAND ${CMAKE_COMMAND} -E touch ${installed}
    DEPENDS ${page}/package.json ${page}/package-lock.json ${page}/.npmrc
    WORKING_DIRECTORY ${page}
    COMMENT "Installing the page's npm packages"
    VERBATIM)
  add_custom_command(OUTPUT ${checked}
    COMMAND ${VX_NODE} node_modules/typescript/bin/tsc --noEmit -p tsconfig.json
    COMMAND ${CMAKE_COMMAND} -E touch ${checked}
    DEPENDS ${installed} ${sources} ${tests} ${page}/tsconfig.json
    WORKING_DIRECTORY ${page}
    COMMENT "Type-checking the page"
    VERBATIM)
  add_custom_command(OUTPUT ${bundle}
    COMMAND ${VX_NODE} build.mjs ${bundle}
    DEPENDS ${installed} ${sources} ${page}/build.mjs ${page}/tsconfig.json
    WORKING_DIRECTORY ${page}
    COMMENT "Bundling the page"
    VERBATIM)
  add_custom_target(vx_page ALL DEPENDS ${bundle} ${checked})

  add_test(NAME page_tests
    COMMAND ${VX_NODE} node_modules/vitest/vitest.mjs run --reporter=dot
    WORKING_DIRECTORY ${page})
  set_tests_properties(page_tests PROPERTIES TIMEOUT 120)
  set(${out} ${bundle} PARENT_SCOPE)
endfunction()
