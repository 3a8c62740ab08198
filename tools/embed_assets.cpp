// Build-time generator of the embedded page table and the default window icon.
//
//   embed_assets --dist <page output folder> --icon <256x256 PNG> --output <file.cpp>
//
// Walks the page output folder, compresses every regular file as one Brotli stream (quality 11,
// 22-bit window), computes the content-security hash of every script file (SHA-256 of the file,
// standard Base64), decodes the icon to opaque RGBA and writes one C++ source that defines the
// table behind src/shell/assets/table.hpp. Prints one summary line for the build output.

#include <brotli/encode.h>
#include <glib.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int brotli_quality = 11;
constexpr int brotli_window_bits = 22;
constexpr int icon_side = 256;

// The icon's transparent parts are laid over this colour, so every pixel ends opaque.
constexpr std::uint8_t icon_background[3] = {255, 255, 255};

struct Entry {
  std::string key;                 // "/assets/main-1a2b3c4d.js"
  std::vector<std::uint8_t> data;  // the file as built
  std::vector<std::uint8_t> compressed;
};

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

std::vector<std::uint8_t> read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot open " + path.string());
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) fail("cannot read " + path.string());
  return bytes;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool is_text(std::string_view key) {
  for (std::string_view ext : {".html", ".js", ".mjs", ".css", ".svg", ".json", ".txt", ".map"})
    if (ends_with(key, ext)) return true;
  return false;
}

bool is_script(std::string_view key) { return ends_with(key, ".js") || ends_with(key, ".mjs"); }

std::vector<std::uint8_t> compress(std::string_view key, const std::vector<std::uint8_t>& data) {
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  if (size == 0) size = data.size() + 1024;  // the bound is not representable: a generous guess
  std::vector<std::uint8_t> out(std::max<std::size_t>(size, 64));
  std::size_t out_size = out.size();
  const BrotliEncoderMode mode = is_text(key) ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC;
  if (!BrotliEncoderCompress(brotli_quality, brotli_window_bits, mode, data.size(), data.data(), &out_size, out.data()))
    fail("Brotli compression failed for " + std::string(key));
  out.resize(out_size);
  return out;
}

// "'sha256-" + standard Base64 (with padding) of the SHA-256 digest + "'".
std::string csp_hash(const std::vector<std::uint8_t>& data) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, data.data(), static_cast<gssize>(data.size()));
  guint8 digest[32];
  gsize digest_size = sizeof digest;
  g_checksum_get_digest(checksum, digest, &digest_size);
  g_checksum_free(checksum);
  gchar* base64 = g_base64_encode(digest, digest_size);
  std::string text = "'sha256-" + std::string(base64) + "'";
  g_free(base64);
  return text;
}

// The icon as RGBA rows from the top, every pixel made opaque over the background colour.
std::vector<std::uint8_t> load_icon(const fs::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str()))
    fail("cannot read icon " + path.string() + ": " + image.message);
  if (image.width != icon_side || image.height != icon_side) {
    png_image_free(&image);
    fail("the window icon " + path.string() + " is " + std::to_string(image.width) + "x" +
         std::to_string(image.height) + ", not 256x256");
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
    fail("cannot decode icon " + path.string() + ": " + image.message);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    const unsigned alpha = pixels[i + 3];
    for (int c = 0; c < 3; ++c)
      pixels[i + c] =
          static_cast<std::uint8_t>((pixels[i + c] * alpha + icon_background[c] * (255 - alpha) + 127) / 255);
    pixels[i + 3] = 255;
  }
  return pixels;
}

// A C++ string literal for `text` (keys and hashes): printable ASCII kept, the rest escaped.
std::string literal(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += static_cast<char>(c);
    } else {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\%03o", c);
      out += buffer;
    }
  }
  return out + "\"";
}

void write_bytes(std::ostream& out, std::string_view name, const std::vector<std::uint8_t>& bytes) {
  out << "alignas(16) const std::uint8_t " << name << "[" << std::max<std::size_t>(bytes.size(), 1) << "] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 24 == 0) out << "\n ";
    out << ' ' << static_cast<unsigned>(bytes[i]) << ',';
  }
  out << "\n};\n\n";
}

std::string generate(const std::vector<Entry>& entries, const std::vector<std::uint8_t>& icon) {
  std::ostringstream out;
  out << "// Generated by tools/embed_assets.cpp from the page build and the icon files. Do not edit.\n"
         "#include \"shell/assets/table.hpp\"\n\n"
         "namespace vornak::shell::assets::detail {\nnamespace {\n\n";
  for (std::size_t i = 0; i < entries.size(); ++i) write_bytes(out, "file_" + std::to_string(i), entries[i].compressed);
  write_bytes(out, "icon_pixels", icon);

  out << "const EmbeddedFile table[] = {\n";
  for (std::size_t i = 0; i < entries.size(); ++i)
    out << "  {" << literal(entries[i].key) << ", {file_" << i << ", " << entries[i].compressed.size() << "}, "
        << entries[i].data.size() << "},\n";
  if (entries.empty()) out << "  {},\n";
  out << "};\n\n";

  std::vector<const Entry*> scripts;
  for (const Entry& entry : entries)
    if (is_script(entry.key)) scripts.push_back(&entry);
  out << "const CspHash script_hashes[] = {\n";
  for (const Entry* entry : scripts)
    out << "  {\"script\", " << literal(csp_hash(entry->data)) << "},  // " << entry->key << "\n";
  if (scripts.empty()) out << "  {},\n";
  out << "};\n\n}  // namespace\n\n";

  out << "std::span<const EmbeddedFile> table_files() { return {table, " << entries.size() << "}; }\n"
      << "std::span<const CspHash> table_script_hashes() { return {script_hashes, " << scripts.size() << "}; }\n"
      << "WindowIcon table_window_icon() { return {" << icon_side << ", " << icon_side << ", {icon_pixels, "
      << icon.size() << "}}; }\n\n"
      << "}  // namespace vornak::shell::assets::detail\n";
  return out.str();
}

void write_if_changed(const fs::path& path, const std::string& text) {
  {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (old == text) return;
    }
  }
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) fail("cannot write " + temporary.string());
  }
  fs::rename(temporary, path);
}

int run(int argc, char** argv) {
  fs::path dist, icon_path, output;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    if (option == "--dist")
      dist = argv[i + 1];
    else if (option == "--icon")
      icon_path = argv[i + 1];
    else if (option == "--output")
      output = argv[i + 1];
    else
      fail("unknown option " + std::string(option));
  }
  if (dist.empty() || icon_path.empty() || output.empty() || argc % 2 == 0)
    fail("usage: embed_assets --dist <folder> --icon <png> --output <file.cpp>");
  if (!fs::is_directory(dist)) fail("the page output folder " + dist.string() + " does not exist");

  std::vector<Entry> entries;
  for (const fs::directory_entry& item : fs::recursive_directory_iterator(dist)) {
    if (!item.is_regular_file()) continue;
    Entry entry;
    entry.key = "/" + item.path().lexically_relative(dist).generic_string();
    entry.data = read_all(item.path());
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  if (std::none_of(entries.begin(), entries.end(), [](const Entry& e) { return e.key == "/index.html"; }))
    fail("the page output folder " + dist.string() + " has no index.html");

  std::size_t plain = 0, packed = 0;
  for (Entry& entry : entries) {
    entry.compressed = compress(entry.key, entry.data);
    plain += entry.data.size();
    packed += entry.compressed.size();
  }
  const std::vector<std::uint8_t> icon = load_icon(icon_path);

  write_if_changed(output, generate(entries, icon));
  std::cout << "embedded page: " << entries.size() << " files, " << packed << " bytes compressed (" << plain
            << " bytes uncompressed); window icon " << icon_side << "x" << icon_side << ", " << icon.size()
            << " bytes\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "embed_assets: " << error.what() << "\n";
    return 1;
  }
}
