#pragma once
// Runs a program with a given standard input and environment and collects what it writes.

#include <filesystem>
#include <string>
#include <vector>

namespace vornak::testing {

struct ProcessResult {
  int exit_code = -1;  // -1 when a signal ended it
  int signal = 0;
  std::string out, err;
};

ProcessResult run_with_input(const std::filesystem::path& program, const std::string& input,
                             const std::vector<std::string>& environment);

}  // namespace vornak::testing
