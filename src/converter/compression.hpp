#pragma once
// The lossy GIF pass: shrinkle rewrites a finished GIF in place ("-b", "--lossy=N", the path).

#include <string>

#include "common/result.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime.hpp"

namespace vornak {

// Levels "low", "medium" and "high" run the optimiser with 30, 60 and 90; any other text runs nothing.
// Reports 90 percent when it begins and 100 when the optimiser has succeeded.
Task<Result<void>> apply_gif_compression(const AppHandle& app, std::string gif_path, std::string level);

}  // namespace vornak
