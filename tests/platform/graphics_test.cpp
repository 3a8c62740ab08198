/*
 * Tests gpu_drawing_available against a temporary devices folder. Each parameterised Case fills
 * the folder with files, or with folders for names that begin with '-', sets or unsets
 * LIBGL_ALWAYS_SOFTWARE, and compares the result with the expected flag. By these cases, drawing
 * is reported only when some render node can be opened and software drawing is not asked for. A
 * missing folder gives false.
 */
#include "platform/graphics.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace vornak {
namespace {

// One table row. name becomes the test's suffix through the lambda at the end of the
// instantiation, and nodes are made before the call.
struct Case {
  const char* name;
  std::vector<std::string> nodes;       // files in the devices folder; "-name" cannot be opened (a folder)
  std::optional<std::string> software;  // LIBGL_ALWAYS_SOFTWARE
  bool gpu;
};

class GpuDrawing : public ::testing::TestWithParam<Case> {};

TEST_P(GpuDrawing, NeedsAnOpenableRenderNodeAndNoAskForSoftware) {
  const Case& c = GetParam();
  testing::TempDir devices;
  // A leading '-' makes a directory of the rest of the name, so the entry exists but cannot be
  // opened as a device; for example, "-renderD128" makes the folder renderD128.
  for (std::string node : c.nodes) {
    if (node.front() == '-')
      std::filesystem::create_directory(devices / node.substr(1));
    else
      std::ofstream(devices / node) << "";
  }
  testing::ScopedVariable software("LIBGL_ALWAYS_SOFTWARE", c.software);
  EXPECT_EQ(gpu_drawing_available(devices.path()), c.gpu);
}

// By these rows, "1" and "True" ask for software, while "false", "0" and the empty string do not.
// The last row shows that an unopenable first render node does not stop the search.
INSTANTIATE_TEST_SUITE_P(
    Cases, GpuDrawing,
    ::testing::Values(Case{"render_node", {"card0", "renderD128"}, std::nullopt, true},
                      Case{"only_a_display_node", {"card0"}, std::nullopt, false},
                      Case{"no_devices", {}, std::nullopt, false}, Case{"software_asked", {"renderD128"}, "1", false},
                      Case{"software_asked_in_words", {"renderD128"}, "True", false},
                      Case{"software_declined", {"renderD128"}, "false", true},
                      Case{"software_declined_by_zero", {"renderD128"}, "0", true},
                      Case{"software_empty", {"renderD128"}, "", true},
                      Case{"node_not_openable", {"-renderD128"}, std::nullopt, false},
                      Case{"second_node_openable", {"-renderD128", "renderD129"}, std::nullopt, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The path is never created, and the variable is held unset, so only the missing folder decides
// the result.
TEST(GpuDrawing, AMissingDevicesFolderMeansNone) {
  testing::ScopedVariable software("LIBGL_ALWAYS_SOFTWARE", std::nullopt);
  testing::TempDir dir;
  EXPECT_FALSE(gpu_drawing_available(dir / "absent"));
}

}  // namespace
}  // namespace vornak
