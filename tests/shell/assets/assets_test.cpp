// The embedded page table against the page build's own output folder, the request rules, and the
// window icon against its PNG.

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/assets/assets.hpp"
#include "shell/assets/table.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
namespace assets = vornak::shell::assets;

using ::testing::ElementsAreArray;

namespace {

// The page build's output folder, which the embedded table is checked against.
const fs::path dist_dir = VORNAK_TEST_WEB_DIST;

std::string read_bytes(const fs::path& path) {
  // A failed open is recorded as a test failure but still returns an empty string, so the caller
  // goes on.
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every file of the page build, by key ("/assets/x.js").
std::map<std::string, fs::path> dist_files() {
  std::map<std::string, fs::path> files;
  for (const auto& item : fs::recursive_directory_iterator(dist_dir))
    if (item.is_regular_file()) files["/" + item.path().lexically_relative(dist_dir).generic_string()] = item.path();
  return files;
}

bool ends_with(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// "'sha256-<Base64>'" of a file, computed by coreutils' sha256sum and base64 (not by the code under test).
std::string coreutils_csp_hash(const fs::path& file) {
  std::string hex;
  // sha256sum -b prints 64 hex digits and then the file name, and only the digits are kept.
  EXPECT_EQ(vornak::testing::run_program("/usr/bin/sha256sum", {"-b", file.string()}, nullptr, &hex), 0);
  hex = hex.substr(0, 64);
  std::string digest;
  // Turns each pair of hex digits into one byte, which gives the 32-byte raw digest.
  for (std::size_t i = 0; i < hex.size(); i += 2) digest += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  vornak::testing::TempDir dir;
  {
    // The stream closes at the end of this block, so base64 reads the whole file.
    std::ofstream out(dir / "digest", std::ios::binary);
    out << digest;
  }
  std::string base64;
  // -w0 keeps the Base64 on one line, and the trailing newline is trimmed below.
  EXPECT_EQ(vornak::testing::run_program("/usr/bin/base64", {"-w0", (dir / "digest").string()}, nullptr, &base64), 0);
  while (!base64.empty() && std::isspace(static_cast<unsigned char>(base64.back()))) base64.pop_back();
  return "'sha256-" + base64 + "'";
}

// The key of the script that the entry document loads as a module ("/assets/main-1a2b3c4d.js").
std::string main_script_key() {
  const std::string html = read_bytes(dist_dir / "index.html");
  std::smatch match;
  // Matches a script tag whose type="module" comes before src, and captures the path without a
  // leading "./" or "/". Tags with the attributes in the other order do not match.
  const std::regex module_script(R"re(<script[^>]*type="module"[^>]*src="\.?/?([^"]+\.js)")re");
  // An empty result makes the calling test fail with its own message.
  if (!std::regex_search(html, match, module_script)) return {};
  return "/" + match[1].str();
}

// Debug lines reach observers only while the level lets them through.
class DebugLevel {
 public:
  DebugLevel() {
    vornak::log::Config config;
    // With no targets and the debug level, debug records reach observers such as LogCapture
    // without being printed.
    config.targets.clear();  // observers only: keep the test's output quiet
    config.max_level = vornak::log::Level::debug;
    (void)vornak::log::start(config);
  }
  // Starting again with a default config restores logging for the tests that follow.
  ~DebugLevel() { (void)vornak::log::start(vornak::log::Config{}); }
};

}  // namespace

TEST(EmbeddedTable, HoldsEveryFileOfThePageBuildByteForByte) {
  const auto expected = dist_files();
  // The entry document must be present, so that an empty build cannot pass.
  ASSERT_TRUE(expected.count("/index.html"));

  std::vector<std::string> keys;
  for (const assets::EmbeddedFile& file : assets::files()) keys.emplace_back(file.key);
  std::vector<std::string> expected_keys;
  for (const auto& [key, path] : expected) expected_keys.push_back(key);
  // keys keep the table's own order and expected_keys come from the sorted map, so this checks
  // both the set of keys and their order.
  EXPECT_THAT(keys, ElementsAreArray(expected_keys));  // the same keys, sorted

  for (const auto& [key, path] : expected) {
    SCOPED_TRACE(key);
    const std::string built = read_bytes(path);
    const std::optional<std::string> stored = assets::read_file(key);
    ASSERT_TRUE(stored.has_value());
    // Uses == instead of EXPECT_EQ, so a mismatch does not print whole files.
    EXPECT_TRUE(*stored == built) << "the stored file differs from the built one";
    // A new copy each call.
    EXPECT_EQ(assets::read_file(key), stored);
  }
}

TEST(EmbeddedTable, StoresEveryEntryAsOneBrotliStreamSmallerThanTheFileWhenWorthIt) {
  std::size_t plain = 0, packed = 0;
  for (const assets::EmbeddedFile& file : assets::files()) {
    plain += file.size;
    packed += file.compressed.size();
    // One complete stream: cutting its last byte leaves an unfinished stream.
    EXPECT_TRUE(assets::detail::decompress(file.compressed, file.size).has_value()) << file.key;
    // If dropping the last byte fails to decode, each entry is one finished stream.
    EXPECT_FALSE(assets::detail::decompress(file.compressed.first(file.compressed.size() - 1), file.size)) << file.key;
  }
  // Only the total must shrink; a single entry may not.
  EXPECT_LT(packed, plain);
}

TEST(EmbeddedTable, AbsentKeys) {
  // Keys must match exactly: a missing leading slash, a different case, a wrong extension or a
  // folder name are not found.
  for (const char* key : {"", "/", "index.html", "/INDEX.HTML", "/index.htm", "/assets", "/nothing.js"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(assets::read_file(key).has_value());
  }
}

TEST(EmbeddedTable, StreamsThatDoNotDecompressCountAsAbsent) {
  const assets::EmbeddedFile& index = *std::find_if(assets::files().begin(), assets::files().end(),
                                                    [](const auto& f) { return f.key == "/index.html"; });
  std::vector<std::uint8_t> trailing(index.compressed.begin(), index.compressed.end());
  // One extra zero byte after a complete stream.
  trailing.push_back(0);
  const std::vector<std::uint8_t> garbage = {0xff, 0xff, 0xff, 0xff, 0x00, 0x12};
  const std::vector<std::uint8_t> empty;

  // Trailing bytes, bytes that are not a stream and an empty input all give no value.
  EXPECT_FALSE(assets::detail::decompress(trailing, index.size));
  EXPECT_FALSE(assets::detail::decompress(garbage, 100));
  EXPECT_FALSE(assets::detail::decompress(empty, 0));
  // A size hint far below the real size only costs buffer growth.
  EXPECT_EQ(assets::detail::decompress(index.compressed, 1), assets::read_file("/index.html"));
}

TEST(CspHashes, OnePerScriptFileInKeyOrderMatchingTheFiles) {
  std::vector<std::string> expected;
  for (const auto& [key, path] : dist_files())
    if (ends_with(key, ".js")) expected.push_back(coreutils_csp_hash(path));
  // At least one script is required, or two empty lists would compare equal.
  ASSERT_FALSE(expected.empty());

  std::vector<std::string> stored;
  for (const assets::CspHash& hash : assets::csp_script_hashes()) {
    EXPECT_EQ(hash.kind, "script");
    stored.emplace_back(hash.value);
  }
  EXPECT_THAT(stored, ElementsAreArray(expected));
  for (const std::string& value : stored) {
    // Base64 of 32 bytes is 44 characters ending in one '=' pad, so each value is 9 + 44 = 53
    // characters long.
    EXPECT_EQ(value.size(), std::string("'sha256-'").size() + 44) << value;  // 32 bytes in Base64
    EXPECT_TRUE(ends_with(value, "='")) << value;
  }
  EXPECT_TRUE(assets::csp_document_hashes().empty());
}

TEST(ServeRequest, FollowsTheRequestRules) {
  const std::string main_script = main_script_key();
  ASSERT_FALSE(main_script.empty()) << "the entry document loads no module script";
  ASSERT_TRUE(assets::read_file(main_script).has_value()) << main_script;
  // The main script's path with its first file-name letter written as a percent-escape.
  const std::size_t slash = main_script.rfind('/');
  char escape[4];
  // escape holds "%XX" and its terminator in four bytes. For example, a first letter m gives %6D.
  std::snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned char>(main_script[slash + 1]));
  // The letter after the last slash is swapped for its escape, so decoding must lead back to the
  // same key.
  const std::string escaped_script = main_script.substr(0, slash + 1) + escape + main_script.substr(slash + 2);

  struct Case {
    std::string request;
    std::string key;
    std::string media_type;
    std::vector<std::string> fallbacks;  // the debug lines' "trying" targets, in order
  };
  // A missing path tries name.html, then name/index.html, then /index.html, and each try is logged
  // as a debug "trying" line. "/index" is found at the first try.
  const std::vector<Case> cases = {
      {"", "/index.html", "text/html", {}},
      {"/", "/index.html", "text/html", {}},
      {"/index.html", "/index.html", "text/html", {}},
      {"index.html", "/index.html", "text/html", {}},
      {"index.html/", "/index.html", "text/html", {}},
      {"/index%2Ehtml", "/index.html", "text/html", {}},
      {"/index", "/index.html", "text/html", {"/index.html"}},
      {main_script, main_script, "text/javascript", {}},
      {escaped_script, main_script, "text/javascript", {}},
      {main_script + "/", main_script, "text/javascript", {}},
      {"/settings", "/index.html", "text/html", {"/settings.html", "/settings/index.html", "/index.html"}},
      {"/settings/", "/index.html", "text/html", {"/settings.html", "/settings/index.html", "/index.html"}},
      {"/assets/", "/index.html", "text/html", {"/assets.html", "/assets/index.html", "/index.html"}},
      // Only one trailing "/" goes, and it goes before the decoding.
      {"/index.html//", "/index.html", "text/html", {"/index.html/.html", "/index.html//index.html", "/index.html"}},
      {"/index.html%2F", "/index.html", "text/html", {"/index.html/.html", "/index.html//index.html", "/index.html"}},
      // A "%" without two hexadecimal digits is kept as it is.
      {"/100%", "/index.html", "text/html", {"/100%.html", "/100%/index.html", "/index.html"}},
  };

  // Kept for the whole loop, so each request's debug lines are emitted.
  DebugLevel debug;
  for (const Case& c : cases) {
    SCOPED_TRACE("request \"" + c.request + "\"");
    // A new capture for each case, so the collected tries belong to this request only.
    vornak::testing::LogCapture capture;
    const assets::ServedFile served = assets::serve_request(c.request);
    EXPECT_TRUE(served.found);
    EXPECT_EQ(served.key, c.key);
    EXPECT_EQ(served.media_type, c.media_type);
    // If the key were missing from the table, the body would be compared against an empty string.
    EXPECT_TRUE(served.body == assets::read_file(c.key).value_or("")) << "the body is not the entry's file";

    std::vector<std::string> tried;
    for (const vornak::log::Record& record : capture.records()) {
      // Only records of the vornak target are checked, and each of them must be at debug level.
      if (record.target != "vornak") continue;
      EXPECT_EQ(record.level, vornak::log::Level::debug) << record.message;
      const std::size_t at = record.message.rfind("trying ");
      // Keeps the text after the last "trying " (7 characters) as the target tried.
      if (at != std::string::npos) tried.push_back(record.message.substr(at + 7));
    }
    EXPECT_THAT(tried, ElementsAreArray(c.fallbacks));
  }
}

TEST(ServeRequest, AnswersEveryFileOfTheTableWithItsMediaType) {
  for (const assets::EmbeddedFile& file : assets::files()) {
    SCOPED_TRACE(std::string(file.key));
    const assets::ServedFile served = assets::serve_request(file.key);
    EXPECT_EQ(served.key, file.key);
    EXPECT_EQ(served.media_type, assets::media_type_for(file.key));
    // Only the size is compared here, because the first test checks the content.
    EXPECT_EQ(served.body.size(), file.size);
  }
}

TEST(ServeRequest, MediaTypesByExtension) {
  // Only the last extension counts (x.js.map is JSON), and unknown extensions and names without a
  // dot get the generic type.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/index.html", "text/html"},
      {"/assets/main-1a2b3c4d.js", "text/javascript"},
      {"/assets/main-1a2b3c4d.css", "text/css"},
      {"/assets/logo-1a2b3c4d.svg", "image/svg+xml"},
      {"/assets/data.bin", "application/octet-stream"},
      {"/js", "application/octet-stream"},
      {"/assets/x.js.map", "application/json"},
  };
  for (const auto& [key, type] : cases) EXPECT_EQ(assets::media_type_for(key), type) << key;
}

TEST(WindowIcon, IsTheOpaque256PixelImageOfTheIconSet) {
  const assets::WindowIcon icon = assets::window_icon();
  EXPECT_EQ(icon.width, 256);
  EXPECT_EQ(icon.height, 256);
  // 256 × 256 pixels × 4 bytes = 262144.
  ASSERT_EQ(icon.rgba.size(), 262144u);
  std::size_t translucent = 0;
  // Every fourth byte from index 3 is alpha, and any value below 255 counts as translucent.
  for (std::size_t i = 3; i < icon.rgba.size(); i += 4) translucent += icon.rgba[i] != 255;
  EXPECT_EQ(translucent, 0u);

  // The same pixels as the icon file (which is opaque), rows from the top, red first.
  png_image image{};
  // libpng's simplified reading API needs the version set and the rest of the struct zeroed before
  // it starts.
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, VORNAK_TEST_WINDOW_ICON)) << image.message;
  // Asking for RGBA makes libpng convert the file to the same layout as icon.rgba.
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows from the top.
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
  ASSERT_EQ(pixels.size(), icon.rgba.size());
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), icon.rgba.begin()));
}
