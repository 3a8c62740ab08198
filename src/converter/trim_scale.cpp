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

std::optional<std::string> build_scale_filter(const ConversionSettings& s, ScaleMode mode) {
  if (!s.resize_enabled.value_or(false)) return std::nullopt;
  const std::string dimension = s.resize_dimension.value_or("width");
  // The other side follows the source's aspect ratio; H.264 needs it even ("-2").
  const std::string other = mode == ScaleMode::web || mode == ScaleMode::gif ? "-1" : "-2";
  std::string size;
  if (dimension == "width") {
    if (!s.width) return std::nullopt;
    size = std::to_string(*s.width) + ":" + other;
  } else if (dimension == "height") {
    if (!s.height) return std::nullopt;
    size = other + ":" + std::to_string(*s.height);
  } else {
    return std::nullopt;
  }
  const char* tail = mode == ScaleMode::gif ? ":flags=lanczos" : ":force_original_aspect_ratio=decrease";
  return "scale=" + size + tail;
}

}  // namespace vornak
