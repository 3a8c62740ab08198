#pragma once
// The one place where a conversion pass of FFmpeg runs: starts FFmpeg, turns every progress line
// on its standard error into a "conversion-progress" event, and judges the pass by the exit code.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime.hpp"

namespace vornak {

inline constexpr std::string_view progress_event = "conversion-progress";

// The payload of one "conversion-progress" event.
struct ProgressPayload {
  std::string step;
  std::optional<std::uint32_t> frame;
  std::optional<float> fps;
  std::optional<std::string> time;
  std::optional<float> progress;

  bool operator==(const ProgressPayload&) const = default;
};

// {"step":...,"frame":...,"fps":...,"time":...,"progress":...}, compact; absent and non-finite values as null.
std::string serialize_progress_payload(const ProgressPayload& payload);
// Emits "conversion-progress" with the payload; the result of the emission is ignored.
void emit_progress(const AppHandle& app, const ProgressPayload& payload);

// Where a run of FFmpeg stands within its conversion: pass `pass` of `passes`.
struct PassPosition {
  std::uint32_t pass;
  std::uint32_t passes;
};
inline constexpr PassPosition only_pass{1, 1};     // a conversion of one pass
inline constexpr PassPosition palette_pass{1, 2};  // the GIF palette path: the palette
inline constexpr PassPosition gif_pass{2, 2};      // the GIF palette path: the GIF itself

// Runs FFmpeg with the argument list to its end. `duration` is the length against which elapsed
// time is measured; `position` places this run within the whole conversion.
Task<Result<void>> run_ffmpeg_with_progress(const AppHandle& app, std::vector<std::string> args, std::string step,
                                            std::optional<double> duration, PassPosition position);

}  // namespace vornak
