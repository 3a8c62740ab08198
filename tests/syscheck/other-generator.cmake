# Builds syscheck.exe with the other CMake generator than the build's own, in a scratch
# folder, then runs the image tests and the Wine tests on that program file. The generators
# hand the objects to the linker differently (the Makefile generators pack them into an
# archive first); the program must come out the same: its frames named in backtraces, its
# imports from the allowed libraries only.
#   cmake -DGENERATOR=<generator> -DSOURCE_DIR=<repository> -DBINARY_DIR=<scratch folder>
#         -DBUILD_TYPE=<type> -DIMAGE_TESTS=<syscheck_image_tests>
#         -DWINE_TESTS=<syscheck_wine_tests> -P other-generator.cmake
# Prints "syscheck other generator skipped: ..." (the test's skip pattern) when the other
# generator's build tool is missing.

foreach(variable GENERATOR SOURCE_DIR BINARY_DIR IMAGE_TESTS WINE_TESTS)
  if(NOT ${variable})
    message(FATAL_ERROR "other-generator.cmake needs -D${variable}=...")
  endif()
endforeach()
if(NOT BUILD_TYPE)
  set(BUILD_TYPE RelWithDebInfo)
endif()

if(GENERATOR MATCHES "Ninja")
  find_program(build_tool NAMES ninja ninja-build)
else()
  find_program(build_tool NAMES gmake make)
endif()
if(NOT build_tool)
  message("syscheck other generator skipped: no build tool for \"${GENERATOR}\" "
          "(install make or ninja-build)")
  return()
endif()

# A fresh folder each run, so that the configuration is the one made here.
file(REMOVE_RECURSE "${BINARY_DIR}")
file(MAKE_DIRECTORY "${BINARY_DIR}")

function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result})")
  endif()
endfunction()

run_step("configuring with ${GENERATOR}"
  ${CMAKE_COMMAND} -S ${SOURCE_DIR}/windows -B ${BINARY_DIR} -G ${GENERATOR}
  -DCMAKE_MAKE_PROGRAM=${build_tool}
  -DCMAKE_TOOLCHAIN_FILE=${SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
  -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
  -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${BINARY_DIR}/bin)
run_step("building with ${GENERATOR}" ${CMAKE_COMMAND} --build ${BINARY_DIR} --parallel 2)

set(program ${BINARY_DIR}/bin/syscheck.exe)
if(NOT EXISTS "${program}")
  message(FATAL_ERROR "the ${GENERATOR} build made no ${program}")
endif()
message(STATUS "built ${program} with ${GENERATOR}")

# The same checks as for the build's own program file, all of them even when some fail. The
# Wine tests need the prepared prefix (the test runs after the Wine fixture's setup step).
set(failed "")
foreach(tests IMAGE_TESTS WINE_TESTS)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env SYSCHECK_TEST_WINDOWS_PROGRAM=${program} ${${tests}}
            --gtest_filter=-WinePrefix.*
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    get_filename_component(name "${${tests}}" NAME)
    list(APPEND failed "${name}")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "on the program file that ${GENERATOR} built, these failed: ${failed}")
endif()
