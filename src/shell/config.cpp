/*
 * Turns the compiled-in configuration record into the shell's Context. build_context checks the
 * version with parse_semver, then the development-server address with check_url, then each
 * plugin's settings text with the JSON parser, and stops at the first that does not parse; only
 * then does it fill in the package information. parse_semver cuts off the build metadata after the
 * first "+", then a pre-release after the first "-", before splitting the core into three numeric
 * parts. Context's lookups scan their vectors in order and give the first match.
 */
#include "shell/config.hpp"

#include <charconv>

namespace vornak::shell {

// The inverse of parse_semver for valid input: {1,2,3,"rc.1","abc"} gives "1.2.3-rc.1+abc"; an
// empty part leaves out its separator.
std::string SemVer::text() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) s += "-" + pre;
  if (!build.empty()) s += "+" + build;
  return s;
}

namespace {

// Rejects empty parts and leading zeros ("01"), while a lone "0" passes; from_chars also fails on
// a non-digit tail or on a value beyond 64 bits. Each error quotes the whole version text, not
// just the part.
Result<std::uint64_t> numeric_part(std::string_view part, std::string_view text) {
  auto bad = [&] { return fail("invalid semantic version `" + std::string(text) + "`"); };
  if (part.empty() || (part.size() > 1 && part[0] == '0')) return bad();
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec != std::errc() || end != part.data() + part.size()) return bad();
  return value;
}

// The text is dot-separated, and each identifier must be non-empty and use only ASCII letters,
// digits and "-": "rc.1" passes, while "rc..1", "rc." and "" fail.
bool valid_identifiers(std::string_view s) {
  if (s.empty()) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    std::string_view id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty()) return false;
    for (char c : id) {
      bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!ok) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// Only http(s) addresses with a host serve as a development server.
Result<void> check_url(std::string_view url) {
  auto bad = [&] { return fail("invalid development server address `" + std::string(url) + "`"); };
  std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return bad();
  std::string_view scheme = url.substr(0, scheme_end);
  if (scheme != "http" && scheme != "https") return bad();
  std::string_view rest = url.substr(scheme_end + 3);
  if (rest.empty() || rest[0] == '/' || rest[0] == ':') return bad();
  return {};
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  // Build metadata is cut off first, so a "-" inside it ("1.0.0+a-b") stays in the build part and
  // does not start a pre-release.
  if (std::size_t plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    core = core.substr(0, plus);
    if (!valid_identifiers(v.build)) return fail("invalid semantic version `" + std::string(text) + "`");
  }
  // The first "-" left in the core starts the pre-release, so "1.0.0-rc-1" gives pre "rc-1".
  if (std::size_t dash = core.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(core.substr(dash + 1));
    core = core.substr(0, dash);
    if (!valid_identifiers(v.pre)) return fail("invalid semantic version `" + std::string(text) + "`");
  }
  std::size_t d1 = core.find('.');
  std::size_t d2 = d1 == std::string_view::npos ? d1 : core.find('.', d1 + 1);
  if (d2 == std::string_view::npos || core.find('.', d2 + 1) != std::string_view::npos)
    return fail("invalid semantic version `" + std::string(text) + "`");
  // The parts are parsed in order, and the first failure's error is returned unchanged.
  auto major = numeric_part(core.substr(0, d1), text);
  if (!major) return std::move(major).take_error();
  auto minor = numeric_part(core.substr(d1 + 1, d2 - d1 - 1), text);
  if (!minor) return std::move(minor).take_error();
  auto patch = numeric_part(core.substr(d2 + 1), text);
  if (!patch) return std::move(patch).take_error();
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

// The returned pointer points into config.windows and stays valid only while that vector is
// unchanged; with duplicate labels the first one wins.
const WindowConfig* Context::window(std::string_view label) const {
  for (const auto& w : config.windows)
    if (w.label == label) return &w;
  return nullptr;
}

// Returns a copy; a plugin that is not listed gets a fresh empty object.
json::Value Context::settings_of(std::string_view plugin) const {
  for (const auto& [name, value] : plugin_settings)
    if (name == plugin) return value;
  return json::Value::object({});
}

Result<Context> build_context(const AppConfig& config) {
  Context context;
  context.config = config;
  auto version = parse_semver(config.version);
  if (!version) return std::move(version).take_error();
  if (config.dev_server) {
    if (auto url = check_url(*config.dev_server); !url) return std::move(url).take_error();
  }
  // Each settings text must parse as a JSON document whose top level is an object; the first
  // failure names its plugin and stops the build. Order and duplicates stay as configured.
  for (const auto& [name, text] : config.plugin_settings) {
    auto value = json::parse_document(text);
    if (!value) return fail("invalid settings of plugin `" + name + "`: " + value.error());
    if (value->kind() != json::Value::Kind::object)
      return fail("the settings of plugin `" + name + "` are not an object");
    context.plugin_settings.emplace_back(name, std::move(*value));
  }
  // An empty package_name_field falls back to the product name.
  context.package.name = config.package_name_field.empty() ? config.product_name : config.package_name_field;
  context.package.version = std::move(*version);
  // The authors are joined with ":" and no trailing separator: {"A","B"} gives "A:B", and no
  // authors give "".
  for (std::size_t i = 0; i < config.authors.size(); ++i) {
    if (i) context.package.authors += ":";
    context.package.authors += config.authors[i];
  }
  context.package.description = config.description;
  context.package.package_name = config.package_name;
  return context;
}

Result<Context> build_context() { return build_context(generated_config()); }

}  // namespace vornak::shell
