# The settings readers and writers (their pure JSON forms; the file and command code stays out).
add_executable(fuzz_settings
  fuzz_settings.cpp
  ${VORNAK_SRC}/settings/app_settings.cpp
  ${VORNAK_SRC}/settings/legacy_settings.cpp
)
target_link_libraries(fuzz_settings PRIVATE fuzz_records)
