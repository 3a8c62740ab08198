/*
 * Tests that file_logging_switch() turns on only when the settings file under XDG_CONFIG_HOME
 * holds a string at global.custom_folder_path that contains "vomrk" in any letter case. The
 * fixture points XDG_CONFIG_HOME at a fresh temporary folder for each test and puts the earlier
 * value back afterwards. write() creates app.vornak/settings.json there. The cases cover the
 * keyword in the wrong place, values of the wrong type, and files that are missing, malformed, not
 * UTF-8 or not files at all.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "app/hidden_switch.hpp"
#include "support/test_support.hpp"

namespace vornak::program {
namespace {

struct Case {
  const char* name;
  // When text is nullptr the case removes the folder and writes nothing, which is different from
  // the empty string, which writes an empty file.
  const char* text;  // nullptr: no file at all
  bool on;
};

class HiddenSwitch : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    // had_ tells an unset variable apart from one set to the empty string, so TearDown can put
    // back exactly the state it found.
    had_ = std::getenv("XDG_CONFIG_HOME") != nullptr;
    ::setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    if (had_)
      ::setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
  }
  void write(const char* text) {
    std::filesystem::create_directories(dir_ / "app.vornak");
    // The text is written as given, so raw bytes such as the \xff in the "not UTF-8" case reach
    // the file unchanged.
    std::ofstream(dir_ / "app.vornak" / "settings.json", std::ios::binary) << text;
  }
  testing::TempDir dir_;
  std::string old_;
  bool had_ = false;
};

TEST_F(HiddenSwitch, ReadsOnlyGlobalCustomFolderPath) {
  const Case cases[] = {
      {"no file", nullptr, false},
      {"keyword in capitals inside a longer name",
       R"({"global": {"custom_folder_path": "/home/u/Videos/MyVOMRKStuff"}, "formats": {}})", true},
      {"keyword in lower case", R"({"global": {"custom_folder_path": "vomrk"}})", true},
      {"keyword with a non-ASCII capital nearby", R"({"global": {"custom_folder_path": "ÄVoMrKÖ"}})", true},
      {"keyword in another key", R"({"global": {"output_folder": "vomrk", "custom_folder_path": "/tmp"}})", false},
      {"keyword as a key name", R"({"global": {"vomrk": "x"}})", false},
      {"keyword under formats", R"({"global": {}, "formats": {"custom_folder_path": "vomrk"}})", false},
      {"null", R"({"global": {"custom_folder_path": null}})", false},
      {"number", R"({"global": {"custom_folder_path": 5}})", false},
      {"missing", R"({"global": {}})", false},
      {"global not an object", R"({"global": "vomrk"})", false},
      {"global missing", R"({"custom_folder_path": "vomrk"})", false},
      {"array root", R"([{"global": {"custom_folder_path": "vomrk"}}])", false},
      {"flat legacy shape", R"({"custom_folder_path": "C:/VOMRK", "use_custom_folder": true, "fps": "original"})",
       false},
      {"not JSON", "custom_folder_path = vomrk", false},
      {"truncated JSON", R"({"global": {"custom_folder_path": "vomrk")", false},
      {"not UTF-8", "{\"global\": {\"custom_folder_path\": \"vomrk\xff\"}}", false},
      {"empty file", "", false},
  };
  for (const Case& c : cases) {
    // Each case starts with no settings folder, so a file left by the case before cannot turn the
    // "no file" case on.
    std::filesystem::remove_all(dir_ / "app.vornak");
    if (c.text) write(c.text);
    // The case name goes into the failure message, which shows which of the table's rows failed.
    EXPECT_EQ(file_logging_switch(), c.on) << c.name;
  }
}

TEST_F(HiddenSwitch, AnotherKeyNestedDeeplyDoesNotHideTheKeyword) {
  // Builds 1000 nested empty arrays under an unrelated key. Reading the file must not give up on
  // this depth, because the keyword comes after it and must still count.
  const std::string deep = std::string(1000, '[') + std::string(1000, ']');
  write(("{\"window\": " + deep + R"(, "global": {"custom_folder_path": "/x/vomrk"}})").c_str());
  EXPECT_TRUE(file_logging_switch());
}

TEST_F(HiddenSwitch, AFolderInPlaceOfTheFileIsOff) {
  // A directory sits where the settings file should be, so opening it as a file fails and the
  // switch must stay off.
  std::filesystem::create_directories(dir_ / "app.vornak" / "settings.json");
  EXPECT_FALSE(file_logging_switch());
}

}  // namespace
}  // namespace vornak::program
