# The page build: npm ci (only when web/node_modules is missing or older than package-lock.json)
# and Vite, run as part of the CMake build whenever a page source changes.
#
# Sets, for the rest of the build:
#   VORNAK_WEB_DIST_DIR      the folder of the built page (what the program embeds)
#   VORNAK_WEB_PAGE_DEPENDS  what a step that reads that folder must depend on
#
# -DVORNAK_WEB_DIST=<folder> embeds a page built elsewhere instead; then no Node is needed.
#
# This file also runs in script mode (cmake -P WebPage.cmake) as the build steps themselves, with
# NPM, WEB_DIR, OUT and STAMP set: npm ci when web/node_modules is missing or older than
# package-lock.json, then npm run build (the page's own build: type check, Vite, size check) into
# web/dist, then a copy of web/dist into OUT, which is what this build folder embeds.
# Several build folders may share one source tree: the step holds one lock per web folder, so two
# builds never install or build the page at the same time, and each embeds its own copy.

if(CMAKE_SCRIPT_MODE_FILE)
  string(MD5 web_dir_id "${WEB_DIR}")
  set(lock_dir "$ENV{TMPDIR}")
  if(NOT lock_dir)
    set(lock_dir /tmp)
  endif()
  file(LOCK ${lock_dir}/vornak-page-${web_dir_id}.lock GUARD PROCESS TIMEOUT 1800 RESULT_VARIABLE locked)
  if(NOT locked EQUAL 0)
    message(FATAL_ERROR "cannot lock the page build of ${WEB_DIR}: ${locked}")
  endif()

  set(installed ${WEB_DIR}/node_modules/.package-lock.json)
  if(NOT EXISTS ${installed} OR NOT ${installed} IS_NEWER_THAN ${WEB_DIR}/package-lock.json)
    message(STATUS "Installing the page's packages: npm ci")
    execute_process(COMMAND ${NPM} ci --no-audit --no-fund
                    WORKING_DIRECTORY ${WEB_DIR} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "npm ci failed in ${WEB_DIR} (${result})")
    endif()
    # npm may leave its record of the install untouched; mark the install as current.
    file(TOUCH ${installed})
  endif()

  execute_process(COMMAND ${NPM} run build WORKING_DIRECTORY ${WEB_DIR} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the page build (npm run build in ${WEB_DIR}) failed (${result})")
  endif()
  file(REMOVE_RECURSE ${OUT})
  file(COPY ${WEB_DIR}/dist/ DESTINATION ${OUT})
  file(TOUCH ${STAMP})
  return()
endif()

set(VORNAK_WEB_DIST "" CACHE PATH
  "A prebuilt page folder (the page build's dist/) to embed; when set, the build needs no Node")

if(VORNAK_WEB_DIST)
  get_filename_component(VORNAK_WEB_DIST_DIR "${VORNAK_WEB_DIST}" ABSOLUTE)
  if(NOT IS_DIRECTORY "${VORNAK_WEB_DIST_DIR}" OR NOT EXISTS "${VORNAK_WEB_DIST_DIR}/index.html")
    message(FATAL_ERROR "VORNAK_WEB_DIST=${VORNAK_WEB_DIST}: not a built page (no index.html)")
  endif()
  file(GLOB_RECURSE VORNAK_WEB_PAGE_DEPENDS CONFIGURE_DEPENDS "${VORNAK_WEB_DIST_DIR}/*")
  message(STATUS "Page: prebuilt, from ${VORNAK_WEB_DIST_DIR}")
  add_custom_target(vornak_web_page)
  return()
endif()

find_program(VORNAK_NPM npm)
if(NOT VORNAK_NPM)
  message(FATAL_ERROR "npm is needed to build the page (web/); install Node.js and npm, or point "
                      "VORNAK_WEB_DIST at a prebuilt dist/ folder")
endif()

set(web_dir ${CMAKE_SOURCE_DIR}/web)
set(web_build_dir ${CMAKE_BINARY_DIR}/web)
# The page's own build writes web/dist; this build folder embeds its own copy of it.
set(VORNAK_WEB_DIST_DIR ${web_build_dir}/dist)
set(page_stamp ${web_build_dir}/page.stamp)

# Everything the page build reads.
file(GLOB_RECURSE web_sources CONFIGURE_DEPENDS
  ${web_dir}/src/*
  ${web_dir}/public/*
  ${web_dir}/scripts/*)
file(GLOB web_top_files CONFIGURE_DEPENDS
  ${web_dir}/index.html
  ${web_dir}/*.config.ts
  ${web_dir}/*.config.js
  ${web_dir}/*.config.mjs
  ${web_dir}/tsconfig*.json
  ${web_dir}/package.json
  ${web_dir}/package-lock.json)

add_custom_command(
  OUTPUT ${page_stamp}
  COMMAND ${CMAKE_COMMAND} -DNPM=${VORNAK_NPM} -DWEB_DIR=${web_dir}
          -DOUT=${VORNAK_WEB_DIST_DIR} -DSTAMP=${page_stamp} -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS ${web_sources} ${web_top_files} ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Building the page (npm run build)"
  VERBATIM)

add_custom_target(vornak_web_page DEPENDS ${page_stamp})
set(VORNAK_WEB_PAGE_DEPENDS ${page_stamp})
