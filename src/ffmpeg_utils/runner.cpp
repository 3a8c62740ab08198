/*
 * Runs one FFmpeg pass as a sidecar and reports its progress as events. run_ffmpeg_with_progress
 * emits a payload with progress 0, starts the child and reads its events. Each standard-error line
 * that parse_progress_line recognizes becomes a payload, whose percentage compute_progress derives
 * from this run's duration and pass position. The termination event then judges the pass by its
 * exit code.
 */
#include "ffmpeg_utils/runner.hpp"

#include <array>

#include "common/diagnostic.hpp"
#include "common/json.hpp"
#include "common/text_forms.hpp"
#include "ffmpeg_utils/progress.hpp"
#include "platform/logging.hpp"

namespace vornak {

namespace {

const std::array<json::Field<ProgressPayload>, 5>& payload_fields() {
  using P = ProgressPayload;
  // Built once; the order of these fields is the order of the keys in the JSON text.
  static const std::array<json::Field<P>, 5> fields = {
      json::field("step", &P::step), json::field("frame", &P::frame),       json::field("fps", &P::fps),
      json::field("time", &P::time), json::field("progress", &P::progress),
  };
  return fields;
}

}  // namespace

std::string serialize_progress_payload(const ProgressPayload& payload) {
  return json::record_text(payload, payload_fields());
}

void emit_progress(const AppHandle& app, const ProgressPayload& payload) {
  app.emit(progress_event, serialize_progress_payload(payload));
}

Task<Result<void>> run_ffmpeg_with_progress(const AppHandle& app, std::vector<std::string> args, std::string step,
                                            std::optional<double> duration, PassPosition position) {
  log::info(log::ffmpeg_utils, "Getting FFmpeg sidecar...");
  auto command = app.sidecar("ffmpeg");
  if (!command) co_return fail("Failed to get FFmpeg sidecar: " + command.error());
  command->args(args);
  log::info(log::ffmpeg_utils, "Executing FFmpeg command with args: " + text::debug_list(args));
  args.clear();

  ProgressPayload first{step, std::nullopt, std::nullopt, std::nullopt, 0.0f};
  // Sent before the spawn, so the page learns the step even when FFmpeg fails to start.
  emit_progress(app, first);

  auto child = command->spawn();
  if (!child) co_return fail("Failed to start FFmpeg for " + step + ": " + child.error());

  while (auto event = co_await child->next()) {
    switch (event->kind) {
      case CommandEvent::Kind::stderr_line: {
        auto info = parse_progress_line(text::utf8_lossy(event->data));
        // Lines holding none of the three keys send no event.
        if (!info) break;
        ProgressPayload payload{step, info->frame, info->fps, info->time, std::nullopt};
        payload.progress =
            compute_progress(info->frame, info->fps, info->time, duration, position.passes, position.pass);
        emit_progress(app, payload);
        break;
      }
      case CommandEvent::Kind::stdout_line:
      case CommandEvent::Kind::error: break;
      case CommandEvent::Kind::terminated:
        if (event->code == 0) co_return Result<void>{};
        co_return fail(step + " failed with exit code " + diagnostic_text(event->code));
    }
  }
  // A stream that ends without a termination event counts as success.
  co_return Result<void>{};
}

}  // namespace vornak
