/*
 * Decides the file-logging switch by locating the settings file, reading it whole in binary, and
 * checking the text layer by layer. Every failed step gives false rather than an error.
 */
#include "app/hidden_switch.hpp"

#include <fstream>
#include <iterator>
#include <string>

#include "common/json.hpp"
#include "common/text_forms.hpp"
#include "platform/paths.hpp"

namespace vornak::program {

bool file_logging_switch_in_text(std::string_view text) {
  // utf8_lossy alters only invalid sequences, so a text equal to its lossy form is valid UTF-8.
  if (text::utf8_lossy(text) != text) return false;  // not valid UTF-8
  // Any JSON text counts, also one whose other keys nest deeper than records may.
  auto root = json::parse_document(text, json::DeepValues::skip);
  if (!root || root->kind() != json::Value::Kind::object) return false;
  const json::Value* global = root->find("global");
  if (!global || global->kind() != json::Value::Kind::object) return false;
  const json::Value* folder = global->find("custom_folder_path");
  if (!folder || folder->kind() != json::Value::Kind::string) return false;
  // The keyword may sit anywhere in the lower-cased folder path, so any capitalisation of it
  // counts.
  return text::to_lower(folder->as_string()).find(file_logging_keyword) != std::string::npos;
}

bool file_logging_switch_in(const std::filesystem::path& settings_file) {
  std::ifstream in(settings_file, std::ios::binary);
  if (!in) return false;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  return file_logging_switch_in_text(text);
}

bool file_logging_switch() {
  auto app_dir = paths::app_data_dir();
  if (!app_dir) return false;
  std::filesystem::path file = paths::settings_file_in(*app_dir);
  std::error_code ec;
  // The error_code overload keeps a missing or unreachable file from throwing.
  if (!std::filesystem::is_regular_file(file, ec)) return false;
  return file_logging_switch_in(file);
}

}  // namespace vornak::program
