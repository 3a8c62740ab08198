# Stops the Wine server of the Windows tests' private prefix, if one runs.
#   cmake -DWINESERVER=<wineserver> -DPREFIX=<prefix> -P stop-wine.cmake
if(WINESERVER AND EXISTS "${PREFIX}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${PREFIX} ${WINESERVER} -k
    RESULT_VARIABLE ignored OUTPUT_QUIET ERROR_QUIET)
endif()
