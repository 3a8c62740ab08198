/*
 * Checks the generated AppConfig constants and the context that build_context derives from them:
 * package information with a parsed semantic version, window lookup by label, per-plugin settings
 * as JSON values, and how the development server is configured. It also checks parse_semver on
 * valid and invalid texts. Finally it confirms that a bad version, a bad development-server
 * address or extra plugin settings make build_context fail instead of producing a context.
 */
#include <gtest/gtest.h>

#include "shell/config.hpp"

namespace vornak::shell {
namespace {

TEST(FrameConfig, GeneratedConstantsAreTheProgramsConfiguration) {
  const AppConfig& c = generated_config();
  EXPECT_EQ(c.product_name, "Vornak");
  EXPECT_EQ(c.version, "2.0.1");
  EXPECT_EQ(c.identifier, "app.vornak");
  // No content security policy is set.
  EXPECT_FALSE(c.csp.has_value());
  EXPECT_EQ(c.capabilities, std::vector<std::string>{"default"});
  EXPECT_EQ(c.asset_scope, std::vector<std::string>{"**"});
  // The external binaries are listed as relative paths, in this order.
  EXPECT_EQ(c.external_bins, (std::vector<std::string>{"bin/shrinkle", "bin/ffmpeg"}));
  EXPECT_EQ(c.bundle_icons, (std::vector<std::string>{"icons/icon.ico", "icons/icon-32.png", "icons/icon-128.png",
                                                      "icons/icon-256.png", "icons/icon-512.png"}));
  ASSERT_EQ(c.windows.size(), 1u);
  const WindowConfig& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_TRUE(w.create);
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Vornak");
  EXPECT_EQ(w.width, 1200.0);
  EXPECT_EQ(w.height, 900.0);
  EXPECT_EQ(w.min_width, 350.0);
  EXPECT_EQ(w.min_height, 500.0);
  EXPECT_TRUE(w.resizable);
  EXPECT_FALSE(w.devtools);
  EXPECT_TRUE(w.drag_drop);
}

TEST(FrameConfig, ContextCarriesPackageInformationAndPluginSettings) {
  // build_context returns an error text instead of a context when the record is broken.
  auto context = build_context();
  ASSERT_TRUE(context) << context.error();
  const PackageInfo& p = context->package;
  EXPECT_EQ(p.name, "Vornak");
  EXPECT_EQ(p.version.major, 2u);
  EXPECT_EQ(p.version.minor, 0u);
  EXPECT_EQ(p.version.patch, 1u);
  EXPECT_EQ(p.version.pre, "");
  EXPECT_EQ(p.version.build, "");
  EXPECT_EQ(p.authors, "you");
  EXPECT_EQ(p.description, "Vornak - A cross-platform GIF converter using FFmpeg");
  EXPECT_EQ(p.package_name, "vornak");
  // window looks up a configured window by label and gives null for an unknown label.
  ASSERT_NE(context->window("main"), nullptr);
  EXPECT_EQ(context->window("other"), nullptr);

  // settings_of gives each plugin's settings as a JSON value. The dialog plugin's settings come
  // back as an empty object, not null.
  json::Value fs = context->settings_of("fs");
  ASSERT_NE(fs.find("requireLiteralLeadingDot"), nullptr);
  EXPECT_FALSE(fs.find("requireLiteralLeadingDot")->as_bool());
  json::Value shell = context->settings_of("shell");
  ASSERT_NE(shell.find("open"), nullptr);
  EXPECT_TRUE(shell.find("open")->as_bool());
  EXPECT_EQ(context->settings_of("dialog").kind(), json::Value::Kind::object);
  EXPECT_TRUE(context->settings_of("dialog").as_object().empty());
}

// dev_server is present only when the build defines the test macro. dev_url is set whether or not
// a development server is configured.
TEST(FrameConfig, ThisBuildHasNoDevelopmentServerUnlessConfigured) {
#ifdef VORNAK_TEST_DEV_SERVER
  EXPECT_TRUE(generated_config().dev_server.has_value());
#else
  // The test build is configured with VORNAK_DEV_SERVER empty: the page comes from the embedded files.
  EXPECT_FALSE(generated_config().dev_server.has_value());
#endif
  EXPECT_EQ(generated_config().dev_url, "http://localhost:1420");
}

// Valid: exactly three dot-separated numbers without leading zeros, an optional non-empty
// pre-release after "-" and build text after "+". text() gives back the input unchanged.
TEST(FrameConfig, SemanticVersions) {
  struct Case {
    const char* text;
    bool ok;
    const char* back;
  };
  const Case cases[] = {
      {"2.0.1", true, "2.0.1"},
      {"1.2.3-rc.1+build.5", true, "1.2.3-rc.1+build.5"},
      {"10.20.30", true, "10.20.30"},
      {"2.0", false, ""},
      {"2.0.1.0", false, ""},
      {"02.0.1", false, ""},
      {"2.0.x", false, ""},
      {"2.0.1-", false, ""},
      {"", false, ""},
      {"2..1", false, ""},
  };
  for (const Case& c : cases) {
    auto v = parse_semver(c.text);
    EXPECT_EQ(v.ok(), c.ok) << c.text;
    // Only valid inputs are printed back with text().
    if (v && c.ok) {
      EXPECT_EQ(v->text(), c.back);
    }
  }
}

// Each copy breaks one field of the generated record. Changing any one of them makes build_context
// fail.
TEST(FrameConfig, ABrokenRecordFailsTheContext) {
  AppConfig bad = generated_config();
  bad.version = "two";
  EXPECT_FALSE(build_context(bad));
  AppConfig bad_server = generated_config();
  // A bare host and port is refused, and the error quotes the address.
  bad_server.dev_server = "localhost:1420";
  auto r = build_context(bad_server);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "invalid development server address `localhost:1420`");
  AppConfig bad_plugin = generated_config();
  // Adding another fs entry whose text is "[1]" also fails the whole context.
  bad_plugin.plugin_settings.emplace_back("fs", "[1]");
  EXPECT_FALSE(build_context(bad_plugin));
}

}  // namespace
}  // namespace vornak::shell
