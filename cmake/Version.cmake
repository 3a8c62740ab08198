# The program's version, written once in config/app.json, for every build that needs it: the
# CMake project, the Debian package and the Windows resource script.
#   VORNAK_VERSION          as written ("2.0.1", or with a pre-release part "2.1.0-rc.1")
#   VORNAK_VERSION_NUMBERS  its three numbers ("2.0.1"), what project(VERSION) takes
#   VORNAK_VERSION_RC       the four numbers of a Windows version resource ("2,0,1,0")
get_filename_component(_vornak_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
file(READ ${_vornak_root}/config/app.json _vornak_app_json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_vornak_root}/config/app.json)
string(JSON VORNAK_VERSION GET "${_vornak_app_json}" version)
if(NOT VORNAK_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)")
  message(FATAL_ERROR "config/app.json: the version \"${VORNAK_VERSION}\" does not begin with three numbers")
endif()
set(VORNAK_VERSION_NUMBERS "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
set(VORNAK_VERSION_RC "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},0")
unset(_vornak_app_json)
unset(_vornak_root)
