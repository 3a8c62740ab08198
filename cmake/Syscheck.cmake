# The console probe syscheck (src/syscheck.cpp). It shares no code with the program.
#
# - syscheck: the Linux build, in ${VORNAK_BIN_DIR}.
# - syscheck_windows: with VORNAK_WINDOWS and Debian's mingw-w64 cross compiler, the Windows
#   build ${VORNAK_BIN_DIR}/syscheck.exe, made by the separate project in windows/ with the
#   toolchain file cmake/mingw-w64-x86_64.cmake. VORNAK_SYSCHECK_EXE names the file (empty
#   when it is not built).

add_executable(syscheck src/syscheck.cpp)
# Exported symbols let the probe's backtraces name its own functions.
set_target_properties(syscheck PROPERTIES ENABLE_EXPORTS ON)
target_link_libraries(syscheck PRIVATE ${CMAKE_DL_LIBS})

set(VORNAK_SYSCHECK_EXE "")
if(VORNAK_WINDOWS)
  find_program(VORNAK_MINGW_CXX NAMES x86_64-w64-mingw32-g++-win32 x86_64-w64-mingw32-g++
    DOC "mingw-w64 C++ compiler for the Windows build of syscheck")
  find_program(VORNAK_MINGW_WINDRES x86_64-w64-mingw32-windres
    DOC "mingw-w64 resource compiler for the Windows build of syscheck")
  if(VORNAK_MINGW_CXX AND VORNAK_MINGW_WINDRES)
    include(ExternalProject)
    ExternalProject_Add(syscheck_windows
      SOURCE_DIR ${CMAKE_SOURCE_DIR}/windows
      BINARY_DIR ${CMAKE_BINARY_DIR}/syscheck-windows
      CMAKE_ARGS
        -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
        -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
        -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${VORNAK_BIN_DIR}
      INSTALL_COMMAND ""
      # The inner build tracks its own sources; let it look every time.
      BUILD_ALWAYS ON
      BUILD_BYPRODUCTS ${VORNAK_BIN_DIR}/syscheck.exe)
    set(VORNAK_SYSCHECK_EXE ${VORNAK_BIN_DIR}/syscheck.exe)
  else()
    message(STATUS "syscheck.exe is not built: mingw-w64 (x86_64-w64-mingw32-g++, -windres) "
                   "not found; run scripts/install-deps.sh")
  endif()
endif()
