# The fuzz targets need clang's libFuzzer; they are built as a separate clang project and each
# runs for a bounded time as a test.
if(NOT VORNAK_FUZZERS)
  message(STATUS "The fuzz targets are not built (VORNAK_FUZZERS is OFF)")
  return()
endif()
find_program(VORNAK_CLANGXX clang++)
if(NOT VORNAK_CLANGXX)
  message(WARNING "clang++ not found: the fuzz targets are not built")
  return()
endif()

set(VORNAK_FUZZ_SECONDS 60 CACHE STRING "How long each fuzz target runs as a test")
set(fuzz_build ${CMAKE_BINARY_DIR}/fuzz)

include(ExternalProject)
ExternalProject_Add(vornak_fuzzers
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/fuzz
  BINARY_DIR ${fuzz_build}
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=${VORNAK_CLANGXX} -DCMAKE_BUILD_TYPE=RelWithDebInfo -G Ninja
             -DVORNAK_WERROR=${VORNAK_WERROR}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD ON
)

# vornak_fuzz_test(<target> <seed corpus folder name>)
function(vornak_fuzz_test target corpus)
  set(work ${fuzz_build}/corpus/${corpus})
  file(MAKE_DIRECTORY ${work})
  add_test(NAME ${target}
    COMMAND ${fuzz_build}/${target} -max_total_time=${VORNAK_FUZZ_SECONDS} -rss_limit_mb=2048 -max_len=8192
            -print_final_stats=1 ${work} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${corpus})
  set_tests_properties(${target} PROPERTIES TIMEOUT 600 LABELS fuzz)
endfunction()

vornak_fuzz_test(fuzz_conversion_settings conversion_settings)
vornak_fuzz_test(fuzz_settings settings)
