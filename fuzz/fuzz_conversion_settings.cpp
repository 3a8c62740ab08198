// Feeds arbitrary text, read as the JSON arguments of a page call, to the settings decoder of the
// conversion commands. Every input must give either a whole record or one of the decoder's error texts.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "converter/conversion_settings.hpp"

namespace {

bool is_decoder_error(std::string_view e) {
  for (std::string_view prefix : {"invalid type: ", "invalid value: ", "invalid length ", "missing field `",
                                  "duplicate field `", "data did not match any variant of untagged enum FpsValue"})
    if (e.substr(0, prefix.size()) == prefix) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = vornak::json::parse_argument(text);
  if (!value) {
    if (value.error().empty()) std::abort();
    return 0;
  }
  auto settings = vornak::conversion_settings_from_command_arg(*value);
  if (settings) {
    // A whole record: its diagnostic form names every field.
    auto shown = vornak::diagnostic_text(*settings);
    if (shown.rfind("ConversionSettings { fps: ", 0) != 0 || shown.find("mp4_bitrate_auto: ") == std::string::npos)
      std::abort();
    if (settings->fps.is_number() != (value->kind() == vornak::json::Value::Kind::object
                                          ? value->find("fps")->is_number()
                                          : value->as_array()[0].is_number()))
      std::abort();
  } else if (!is_decoder_error(settings.error())) {
    std::abort();
  }
  return 0;
}
