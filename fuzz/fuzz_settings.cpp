// Feeds arbitrary bytes to the settings readers: as the settings file's text (current and flat
// shape) and as the parsed `settings` argument of a page call. Every input must give either a whole
// record that writes and reads back unchanged, or an error text of the reader.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "settings/app_settings.hpp"
#include "settings/legacy_settings.hpp"

namespace {

using vornak::AppSettings;

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool is_record_error(std::string_view e) {
  for (std::string_view prefix : {"invalid type: ", "invalid value: ", "invalid length ", "missing field `",
                                  "duplicate field `", "data did not match any variant of untagged enum FpsValue"})
    if (starts_with(e, prefix)) return true;
  return false;
}

// The file readers' errors say where they happened.
bool has_position(std::string_view e) {
  auto at = e.rfind(" at line ");
  if (at == std::string_view::npos) return false;
  auto column = e.find(" column ", at);
  return column != std::string_view::npos && column + 8 < e.size();
}

bool fps_has_json_form(const AppSettings& s) {
  const auto& fps = s.global.fps;
  return !fps.is_number() || std::isfinite(fps.number());
}

// A whole record: both written forms read back as the same record, the pretty one with both readers.
void check_whole(const AppSettings& s) {
  const std::string compact = vornak::app_settings_to_json(s);
  const std::string pretty = vornak::app_settings_to_json_pretty(s);
  // Line breaks inside texts are escaped, so the compact form never holds one.
  if (compact.find('\n') != std::string::npos) std::abort();
  if (pretty.empty() || pretty.back() != '}') std::abort();
  if (!fps_has_json_form(s)) return;
  auto from_pretty = vornak::parse_app_settings(pretty);
  auto from_compact = vornak::json::parse_argument(compact);
  if (!from_pretty || !(*from_pretty == s)) std::abort();
  if (!from_compact) std::abort();
  auto from_value = vornak::app_settings_from_json_object(*from_compact);
  if (!from_value || !(*from_value == s)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto current = vornak::parse_app_settings(text);
  if (current) {
    check_whole(*current);
  } else if (!has_position(current.error())) {
    std::abort();
  }

  auto legacy = vornak::parse_legacy_app_settings(text);
  if (legacy) {
    const AppSettings migrated = vornak::migrate_legacy_settings(*legacy);
    if (!migrated.formats.webp.inf_loop || migrated.formats.webp.loop_count != 0) std::abort();
    if (migrated.formats.gif.use_better_colors != legacy->use_better_colors) std::abort();
    check_whole(migrated);
  } else if (!has_position(legacy.error())) {
    std::abort();
  }

  // The same bytes as the parsed argument of a page call.
  auto value = vornak::json::parse_argument(text);
  if (!value) {
    if (value.error().empty()) std::abort();
    return 0;
  }
  auto from_argument = vornak::app_settings_from_json_object(*value);
  if (from_argument) {
    check_whole(*from_argument);
  } else if (!is_record_error(from_argument.error())) {
    std::abort();
  }
  // A text that reads as a file reads as an argument too, as the same record: the file reader only
  // adds refusals (repeated keys, surplus elements), and the visiting order matters only for errors.
  if (current && (!from_argument || !(*from_argument == *current))) std::abort();
  return 0;
}
