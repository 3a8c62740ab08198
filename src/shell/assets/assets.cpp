/*
 * Serves the page's embedded files. A key is found in the build-generated table by binary search,
 * its Brotli stream is decompressed into a fresh string on every call, and a media type is chosen
 * from the key's extension. serve_request normalises a request path, then tries the file itself
 * and three fallbacks in turn through read_file, logging each fallback taken. The hash and icon
 * accessors pass the table's data through.
 */
#include "shell/assets/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

#include "platform/logging.hpp"
#include "shell/assets/table.hpp"

namespace vornak::shell::assets {
namespace {

// Lets the unique_ptr destroy the decoder on every return path of decompress.
struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::optional<std::string> detail::decompress(std::span<const std::uint8_t> compressed, std::size_t size_hint) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return std::nullopt;
  // The 256-byte floor matters when the hint is 0: the buffer still starts non-empty, so doubling
  // grows it (256, 512, 1024, ...) instead of staying at 0 and looping forever.
  std::string out(std::max<std::size_t>(size_hint, 256), '\0');
  std::size_t total = 0;
  std::size_t available_in = compressed.size();
  const std::uint8_t* next_in = compressed.data();
  for (;;) {
    std::size_t available_out = out.size() - total;
    // Recomputed each turn because resize may move the string's storage.
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data()) + total;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // The decoder lowers available_out by what it wrote, so this yields the bytes written so far
    // across all turns.
    total = out.size() - available_out;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      if (available_in != 0) return std::nullopt;  // bytes after the end of the stream
      out.resize(total);
      return out;
    }
    if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return std::nullopt;  // error or truncated
    // Doubling keeps the bytes already written; the next turn resumes writing at offset total.
    out.resize(out.size() * 2);
  }
}

namespace {

// Returns -1 for any non-hexadecimal character so callers can test with >= 0.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XY" becomes the byte 0xXY; a "%" without two hexadecimal digits stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Example: "a%2Fb" becomes "a/b"; "%4" at the end and "%zz" stay as written. Decoding runs
    // once, so "%2541" becomes "%41", not "A".
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// std::lower_bound needs the table sorted by key; a key is returned only on an exact match,
// otherwise nullptr.
const EmbeddedFile* find(std::string_view key) {
  const std::span<const EmbeddedFile> all = detail::table_files();
  const auto it = std::lower_bound(all.begin(), all.end(), key,
                                   [](const EmbeddedFile& file, std::string_view k) { return file.key < k; });
  return it != all.end() && it->key == key ? &*it : nullptr;
}

}  // namespace

std::span<const EmbeddedFile> files() { return detail::table_files(); }

std::optional<std::string> read_file(std::string_view key) {
  const EmbeddedFile* file = find(key);
  if (file == nullptr) return std::nullopt;
  return detail::decompress(file->compressed, file->size);
}

// The first matching suffix wins and the comparison is case-sensitive, so "/LOGO.PNG" gets
// "application/octet-stream".
std::string_view media_type_for(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> types[] = {
      {".html", "text/html"},       {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},         {".svg", "image/svg+xml"},     {".json", "application/json"},
      {".map", "application/json"}, {".png", "image/png"},         {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},      {".gif", "image/gif"},         {".webp", "image/webp"},
      {".ico", "image/x-icon"},     {".woff", "font/woff"},        {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},         {".wasm", "application/wasm"}, {".txt", "text/plain"},
  };
  for (const auto& [extension, type] : types)
    if (ends_with(key, extension)) return type;
  return "application/octet-stream";
}

// Example: "docs/" loses its slash, giving the candidates "/docs", "/docs.html",
// "/docs/index.html" and "/index.html". Both "" and "/" become "index.html".
ServedFile serve_request(std::string_view request_path) {
  // 1. One trailing "/" goes, then the percent-escapes are decoded.
  if (ends_with(request_path, "/")) request_path.remove_suffix(1);
  std::string path = percent_decode(request_path);
  // 2. No path asks for the entry document; otherwise one leading "/" goes.
  if (path.empty())
    path = "index.html";
  else if (path.front() == '/')
    path.erase(0, 1);

  // 3. The file itself, then the fallbacks in order.
  const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html", "/index.html"};
  for (std::size_t i = 0; i < std::size(candidates); ++i) {
    // Each fallback is logged before it is read, naming the candidate that just failed.
    if (i > 0) log::debug(log::app, "page file " + candidates[i - 1] + " not found; trying " + candidates[i]);
    std::optional<std::string> body = read_file(candidates[i]);
    if (!body) continue;
    ServedFile served;
    served.found = true;
    served.key = candidates[i];
    served.body = std::move(*body);
    served.media_type = std::string(media_type_for(served.key));
    return served;
  }
  // Every candidate failed; the default ServedFile has found false and empty fields.
  log::error(log::app, "page file " + candidates[std::size(candidates) - 1] + " not found");
  return ServedFile{};
}

std::span<const CspHash> csp_script_hashes() { return detail::table_script_hashes(); }

const std::map<std::string, std::vector<CspHash>>& csp_document_hashes() {
  // Static, so the returned reference stays valid for the whole program.
  static const std::map<std::string, std::vector<CspHash>> none;
  return none;
}

WindowIcon window_icon() { return detail::table_window_icon(); }

}  // namespace vornak::shell::assets
