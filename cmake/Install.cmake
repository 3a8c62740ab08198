# Installation on Linux and the Debian package. `cmake --install <build> --prefix <P>` lays out:
#
#   <P>/lib/<packageName>/   the program, the headless host and the two sidecars, as in build/bin
#   <P>/bin/                 relative links to the program and the headless host: the program finds
#                            its folder (and so its sidecars) from its real path, and the sidecars
#                            stay off PATH
#   <P>/share/applications/<identifier>.desktop, <P>/share/metainfo/<identifier>.metainfo.xml
#   <P>/share/icons/hicolor/<n>x<n>/apps/<identifier>.png   the bundle's PNG icons at their sizes
#
# A sidecar that is a file of a Debian package (the build links Debian's ffmpeg and gifsicle by
# default) is installed as the build's link to it, and the package depends on that package; any
# other sidecar program is copied. `cpack -G DEB` in the build folder makes
# <packageName>_<version>_<arch>.deb for the prefix /usr. The names, the version and the
# description come from config/app.json.

set(_config_file ${PROJECT_SOURCE_DIR}/config/app.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_config_file})
file(READ ${_config_file} _json)
string(JSON VORNAK_PRODUCT_NAME GET "${_json}" productName)
string(JSON VORNAK_IDENTIFIER GET "${_json}" identifier)
string(JSON VORNAK_DESCRIPTION GET "${_json}" package description)
string(JSON VORNAK_PACKAGE_NAME GET "${_json}" package packageName)
set(VORNAK_AUTHORS "")
string(JSON _n LENGTH "${_json}" package authors)
math(EXPR _last "${_n} - 1")
foreach(_i RANGE ${_last})
  string(JSON _author GET "${_json}" package authors ${_i})
  list(APPEND VORNAK_AUTHORS "${_author}")
endforeach()
list(JOIN VORNAK_AUTHORS ", " VORNAK_AUTHORS)

# The longer description of the package and of the software centre's entry, in lines that fit
# the package's control file.
string(JOIN "\n" VORNAK_LONG_DESCRIPTION
  "${VORNAK_PRODUCT_NAME} turns video files into animated GIF, animated WebP, WebM (VP9) and"
  "MP4 (H.264 + AAC). Trim each video in its preview, pick the format and"
  "its settings, and convert one or many files at once.")

set(_program_dir lib/${VORNAK_PACKAGE_NAME})
set(_staging ${CMAKE_BINARY_DIR}/install)

install(TARGETS vornak vornak-headless RUNTIME DESTINATION ${_program_dir})
file(MAKE_DIRECTORY ${_staging}/bin)
foreach(_program vornak vornak-headless)
  file(CREATE_LINK ../${_program_dir}/${_program} ${_staging}/bin/${_program} SYMBOLIC)
  install(FILES ${_staging}/bin/${_program} DESTINATION bin)
endforeach()

# The sidecars under the names the build gives them (the last part of each bundle entry).
set(VORNAK_SIDECAR_PACKAGES "")
string(JSON _n LENGTH "${_json}" bundle externalBin)
math(EXPR _last "${_n} - 1")
foreach(_i RANGE ${_last})
  string(JSON _entry GET "${_json}" bundle externalBin ${_i})
  get_filename_component(_name "${_entry}" NAME)
  set(_placed ${VORNAK_BIN_DIR}/${_name})
  if(NOT EXISTS ${_placed})
    message(FATAL_ERROR "The build placed no sidecar '${_name}' in ${VORNAK_BIN_DIR}")
  endif()
  set(_package "")
  if(IS_SYMLINK ${_placed})
    file(READ_SYMLINK ${_placed} _target)
    file(REAL_PATH ${_placed} _real)
    foreach(_path ${_target} ${_real})
      execute_process(COMMAND dpkg-query -S ${_path} OUTPUT_VARIABLE _owner RESULT_VARIABLE _rc ERROR_QUIET)
      if(_rc EQUAL 0 AND _owner MATCHES "^([^:, ]+)(:[^:]+)?: ")
        set(_package ${CMAKE_MATCH_1})
        break()
      endif()
    endforeach()
  endif()
  if(_package)
    install(FILES ${_placed} DESTINATION ${_program_dir})
    list(APPEND VORNAK_SIDECAR_PACKAGES ${_package})
  else()
    file(REAL_PATH ${_placed} _real)
    install(PROGRAMS ${_real} DESTINATION ${_program_dir} RENAME ${_name})
  endif()
endforeach()

# The icons: each PNG of the bundle at the size its header gives.
string(JSON _n LENGTH "${_json}" bundle icon)
math(EXPR _last "${_n} - 1")
foreach(_i RANGE ${_last})
  string(JSON _icon GET "${_json}" bundle icon ${_i})
  if(NOT _icon MATCHES "\\.png$")
    continue()
  endif()
  set(_icon ${PROJECT_SOURCE_DIR}/${_icon})
  file(READ ${_icon} _width HEX OFFSET 16 LIMIT 4)
  file(READ ${_icon} _height HEX OFFSET 20 LIMIT 4)
  math(EXPR _width "0x${_width}")
  math(EXPR _height "0x${_height}")
  if(NOT _width EQUAL _height)
    message(FATAL_ERROR "The icon ${_icon} is not square (${_width}x${_height})")
  endif()
  install(FILES ${_icon} DESTINATION share/icons/hicolor/${_width}x${_width}/apps RENAME ${VORNAK_IDENTIFIER}.png)
endforeach()

# The desktop entry and the AppStream metainfo.
function(_xml_text out value)
  string(REPLACE "&" "&amp;" value "${value}")
  string(REPLACE "<" "&lt;" value "${value}")
  string(REPLACE ">" "&gt;" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
_xml_text(VORNAK_PRODUCT_NAME_XML "${VORNAK_PRODUCT_NAME}")
_xml_text(VORNAK_SUMMARY_XML "${VORNAK_DESCRIPTION}")
_xml_text(VORNAK_LONG_DESCRIPTION_XML "${VORNAK_LONG_DESCRIPTION}")
string(REPLACE "\n" "\n       " VORNAK_LONG_DESCRIPTION_XML "${VORNAK_LONG_DESCRIPTION_XML}")
_xml_text(VORNAK_AUTHORS_XML "${VORNAK_AUTHORS}")
set(_templates ${PROJECT_SOURCE_DIR}/packaging/linux)
configure_file(${_templates}/desktop-entry.desktop.in ${_staging}/${VORNAK_IDENTIFIER}.desktop @ONLY)
configure_file(${_templates}/metainfo.xml.in ${_staging}/${VORNAK_IDENTIFIER}.metainfo.xml @ONLY)
install(FILES ${_staging}/${VORNAK_IDENTIFIER}.desktop DESTINATION share/applications)
install(FILES ${_staging}/${VORNAK_IDENTIFIER}.metainfo.xml DESTINATION share/metainfo)

# The Debian package. dpkg-shlibdeps finds the libraries' packages; the rest of the run time is
# the sidecars' packages, the GStreamer plugins of the page's video preview and the opener of
# folders and web addresses.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VORNAK_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${VORNAK_VERSION})
set(CPACK_PACKAGE_VENDOR ${VORNAK_AUTHORS})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${VORNAK_DESCRIPTION})
set(CPACK_PACKAGE_DESCRIPTION ${VORNAK_LONG_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VORNAK_AUTHORS})
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(_depends ${VORNAK_SIDECAR_PACKAGES} xdg-utils gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
    gstreamer1.0-plugins-ugly gstreamer1.0-libav)
list(JOIN _depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
include(CPack)
