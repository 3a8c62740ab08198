#include "converter/trim_scale.hpp"

#include "common/text_forms.hpp"

namespace vornak {

std::vector<std::string> build_trim_args(const ConversionSettings& s) {
  std::vector<std::string> args;
  if (!s.start_time) return args;
  args = {"-ss", text::plain_number(*s.start_time)};
  if (s.end_time) {
    args.push_back("-t");
    args.push_back(text::plain_number(*s.end_time - *s.start_time));
  }
  return args;
}

namespace {

// H.264 in 4:2:0 takes even sides only: an odd size is one pixel less, 1 is 2.
std::uint32_t even(std::uint32_t side) { return side == 1 ? 2 : side & ~1u; }

}  // namespace

std::optional<std::string> build_scale_filter(const ConversionSettings& s, ScaleMode mode) {
  if (!s.resize_enabled.value_or(false)) return std::nullopt;
  const std::string dimension = s.resize_dimension.value_or("width");
  const bool h264 = mode != ScaleMode::web && mode != ScaleMode::gif;
  // The other side follows the source's aspect ratio. For H.264 both sides are even: the one asked
  // for made even, the other ("-2") the nearest even value to the aspect ratio's.
  const std::string other = h264 ? "-2" : "-1";
  auto side = [&](std::uint32_t value) { return std::to_string(h264 ? even(value) : value); };
  std::string size;
  if (dimension == "width") {
    if (!s.width) return std::nullopt;
    size = side(*s.width) + ":" + other;
  } else if (dimension == "height") {
    if (!s.height) return std::nullopt;
    size = other + ":" + side(*s.height);
  } else {
    return std::nullopt;
  }
  if (h264) return "scale=" + size;
  const char* tail = mode == ScaleMode::gif ? ":flags=lanczos" : ":force_original_aspect_ratio=decrease";
  return "scale=" + size + tail;
}

}  // namespace vornak
