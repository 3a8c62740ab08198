# The page's package states the program's version too; it must be the one of config/app.json.
#   cmake -DAPP=<config/app.json> -DPAGE=<web/package.json> -P version_agrees.cmake
file(READ ${APP} app_json)
file(READ ${PAGE} page_json)
string(JSON app_version GET "${app_json}" version)
string(JSON page_version GET "${page_json}" version)
if(NOT app_version STREQUAL page_version)
  message(FATAL_ERROR "${PAGE} gives the version ${page_version}, ${APP} gives ${app_version}")
endif()
message(STATUS "the page's package and the configuration agree on version ${app_version}")
