# The program's libraries, one per module, each linking only the layers below it:
#   common <- platform <- ffmpeg_utils, video_info <- converter <- settings <- commands
# (see docs/bridge.md). The main build (src/CMakeLists.txt) and the fuzz build (fuzz/, built with
# clang) both include this file, so every source is listed here once.
find_package(nlohmann_json 3.10 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc)
find_package(Threads REQUIRED)

set(vornak_src ${CMAKE_CURRENT_LIST_DIR})

# vornak_library(<module> <sources...> LINKS <libraries...>): library vornak_<module> of the
# sources in src/<module>.
function(vornak_library module)
  cmake_parse_arguments(PARSE_ARGV 1 lib "" "" "LINKS")
  list(TRANSFORM lib_UNPARSED_ARGUMENTS PREPEND ${vornak_src}/${module}/)
  add_library(vornak_${module} STATIC ${lib_UNPARSED_ARGUMENTS})
  target_link_libraries(vornak_${module} PUBLIC ${lib_LINKS})
endfunction()

# JSON layer, text and diagnostic forms, path rules, Result and command arguments.
vornak_library(common
  json.cpp
  text_forms.cpp
  path_rules.cpp
  command_args.cpp
  LINKS nlohmann_json::nlohmann_json ICU::uc)
target_include_directories(vornak_common PUBLIC ${vornak_src})

# The one door to the operating system.
vornak_library(platform
  logging.cpp
  paths.cpp
  runtime.cpp
  app_handle.cpp
  paths_posix.cpp
  os_error_posix.cpp
  unique_fd_posix.cpp
  sidecar_posix.cpp
  opener_posix.cpp
  signals_posix.cpp
  process_limits_posix.cpp
  graphics_posix.cpp
  file_replace_posix.cpp
  regular_file_posix.cpp
  random_posix.cpp
  thread_posix.cpp
  LINKS vornak_common Threads::Threads)
target_compile_definitions(vornak_platform PUBLIC ASIO_STANDALONE ASIO_NO_DEPRECATED)
# GCC 12 misreads Asio's recycling allocator for coroutine frames as a mismatched new/delete pair
# (a known false positive of that compiler with asio::awaitable).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(vornak_platform PUBLIC -Wno-mismatched-new-delete)
endif()
# Asio looks for coroutines in <experimental/coroutine> under clang; clang 14 with libstdc++ has
# the standard <coroutine>.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_compile_definitions(vornak_platform PUBLIC ASIO_HAS_CO_AWAIT=1 ASIO_HAS_STD_COROUTINE=1)
endif()

# The engine.
vornak_library(ffmpeg_utils progress.cpp runner.cpp LINKS vornak_platform)
vornak_library(video_info video_info.cpp LINKS vornak_platform)
vornak_library(converter
  conversion_settings.cpp
  trim_scale.cpp
  compression.cpp
  arguments.cpp
  commands.cpp
  LINKS vornak_ffmpeg_utils vornak_video_info vornak_platform)
vornak_library(settings
  app_settings.cpp
  legacy_settings.cpp
  settings_file.cpp
  LINKS vornak_converter vornak_platform)
# The commands as the page calls them: the dispatcher, the call envelope and the small commands.
vornak_library(commands
  dispatcher.cpp
  call_envelope.cpp
  open_folder.cpp
  LINKS vornak_converter vornak_settings vornak_video_info vornak_platform)

# Everything below the shell, for the consumers that want the whole engine (tests, benchmarks).
add_library(vornak_core INTERFACE)
target_link_libraries(vornak_core INTERFACE
  vornak_commands vornak_converter vornak_ffmpeg_utils vornak_video_info vornak_settings vornak_platform
  vornak_common)
