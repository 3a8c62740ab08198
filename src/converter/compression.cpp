/*
 * Runs the shrinkle sidecar to rewrite a finished GIF in place at a lossy level chosen from a
 * level name, and sends progress events at the start and after success.
 */
#include "converter/compression.hpp"

#include <optional>
#include <vector>

#include "common/text_forms.hpp"
#include "ffmpeg_utils/runner.hpp"
#include "platform/logging.hpp"

namespace vornak {
namespace {

// An unknown level, including "none", gives no number.
std::optional<int> lossiness(const std::string& level) {
  if (level == "high") return 90;
  if (level == "medium") return 60;
  if (level == "low") return 30;
  return std::nullopt;
}

}  // namespace

Task<Result<void>> apply_gif_compression(const AppHandle& app, std::string gif_path, std::string level) {
  log::info(log::compression, "Applying GIF compression with level: " + level);
  // The 90 percent event is sent before the level is checked, so an unknown level still reports
  // "Compressing GIF (...)" but never reaches 100.
  ProgressPayload started{"Compressing GIF (" + level + ")", std::nullopt, std::nullopt, std::nullopt, 90.0f};
  emit_progress(app, started);

  auto number = lossiness(level);
  // An unknown level succeeds without running the optimiser.
  if (!number) co_return Result<void>{};

  auto command = app.sidecar("shrinkle");
  if (!command) co_return fail("Failed to get shrinkle sidecar: " + command.error());
  std::vector<std::string> args = {"-b", "--lossy=" + std::to_string(*number), gif_path};
  log::info(log::compression, "Running shrinkle with args: " + text::debug_list(args));
  command->args(args);

  auto output = co_await command->output();
  if (!output) co_return fail("Failed to execute shrinkle: " + output.error());
  if (output->code == 0) {
    log::info(log::compression, "GIF compression completed successfully");
    ProgressPayload done{"Compression completed", std::nullopt, std::nullopt, std::nullopt, 100.0f};
    emit_progress(app, done);
    co_return Result<void>{};
  }
  // A nonzero exit code fails with the error output. utf8_lossy turns any ill-formed bytes in it
  // into U+FFFD.
  co_return fail("shrinkle compression failed: " + text::utf8_lossy(output->stderr_bytes));
}

}  // namespace vornak
