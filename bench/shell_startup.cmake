# The window's start-up and memory benchmark (a script, run by hand: ninja bench_shell_startup).
find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND)
  add_custom_target(bench_shell_startup
    COMMAND ${CMAKE_COMMAND} -E env VORNAK_TEST_BIN_DIR=${VORNAK_BIN_DIR}
            ${Python3_EXECUTABLE} -B ${CMAKE_SOURCE_DIR}/bench/shell_startup.py
    DEPENDS vornak vornak-automation
    USES_TERMINAL
    COMMENT "Benchmark: start to the page's first script, resident memory with the page idle")
endif()
