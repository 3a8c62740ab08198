/*
 * Table-driven checks of the two helpers that turn ConversionSettings into FFmpeg options. Each
 * case starts from default settings, sets only the fields under test and compares the whole
 * result. build_trim_args returns the -ss and -t arguments, and build_scale_filter returns a scale
 * filter string or nothing, depending on the mode passed with the settings.
 */
#include "converter/trim_scale.hpp"

#include <gtest/gtest.h>

namespace vornak {
namespace {

using Args = std::vector<std::string>;

TEST(BuildTrimArgs, Cases) {
  struct Case {
    std::optional<double> start, end;
    Args expected;
  };
  // Without a start there are no arguments, even with an end, and a start alone gives only -ss.
  // The -t value is end minus start in shortest round-trip form: 2.0 prints as "2", 0.3 - 0.1
  // shows its binary rounding, and an end before the start passes on a negative length (2 to 1
  // gives -1).
  const Case cases[] = {
      {std::nullopt, std::nullopt, {}},
      {std::nullopt, 5.0, {}},
      {0.0, std::nullopt, {"-ss", "0"}},
      {1.5, 4.0, {"-ss", "1.5", "-t", "2.5"}},
      {0.1, 0.3, {"-ss", "0.1", "-t", "0.19999999999999998"}},
      {2.0, 1.0, {"-ss", "2", "-t", "-1"}},
      {3.0, 3.0, {"-ss", "3", "-t", "0"}},
      {2.0, 5.0, {"-ss", "2", "-t", "3"}},
  };
  for (const auto& c : cases) {
    ConversionSettings s;
    s.start_time = c.start;
    s.end_time = c.end;
    EXPECT_EQ(build_trim_args(s), c.expected);
  }
}

TEST(BuildScaleFilter, Cases) {
  struct Case {
    std::optional<bool> enabled;
    std::optional<std::string> dimension;
    std::optional<std::uint32_t> width, height;
    ScaleMode mode;
    std::optional<std::string> expected;
  };
  // A filter comes only when resize_enabled is true and the chosen side has a value. The side name
  // is matched exactly, so "Height" and "" give none, while no name means width. The free side is
  // -1 for web and gif and -2 for h264, an unlisted mode value such as 7 takes the h264 form, and
  // width 0 passes through unchanged.
  const Case cases[] = {
      {true, std::nullopt, 480, std::nullopt, ScaleMode::gif, "scale=480:-1:flags=lanczos"},
      {true, "width", 480, 360, ScaleMode::web, "scale=480:-1:force_original_aspect_ratio=decrease"},
      {true, "width", 480, 360, ScaleMode::h264, "scale=480:-2"},
      {true, "height", 480, 360, ScaleMode::h264, "scale=-2:360"},
      // H.264 in 4:2:0 takes even sides only: an odd size asked for is one pixel less (1 is 2).
      {true, "width", 81, 360, ScaleMode::h264, "scale=80:-2"},
      {true, "height", 480, 101, ScaleMode::h264, "scale=-2:100"},
      {true, "width", 1, 360, ScaleMode::h264, "scale=2:-2"},
      {true, "width", 81, 360, ScaleMode::web, "scale=81:-1:force_original_aspect_ratio=decrease"},
      {true, "width", 81, 360, ScaleMode::gif, "scale=81:-1:flags=lanczos"},
      {true, "height", 480, 360, ScaleMode::web, "scale=-1:360:force_original_aspect_ratio=decrease"},
      {true, "height", 480, 360, ScaleMode::gif, "scale=-1:360:flags=lanczos"},
      {true, "height", 480, 360, static_cast<ScaleMode>(7), "scale=-2:360"},
      {true, "width", 0, std::nullopt, ScaleMode::gif, "scale=0:-1:flags=lanczos"},
      {true, "height", 480, std::nullopt, ScaleMode::h264, std::nullopt},
      {true, "width", std::nullopt, 360, ScaleMode::h264, std::nullopt},
      {true, "Height", 480, 360, ScaleMode::h264, std::nullopt},
      {true, "", 480, 360, ScaleMode::h264, std::nullopt},
      {false, "width", 480, 360, ScaleMode::h264, std::nullopt},
      {std::nullopt, "width", 480, 360, ScaleMode::h264, std::nullopt},
  };
  for (const auto& c : cases) {
    ConversionSettings s;
    s.resize_enabled = c.enabled;
    s.resize_dimension = c.dimension;
    s.width = c.width;
    s.height = c.height;
    EXPECT_EQ(build_scale_filter(s, c.mode), c.expected) << c.width.value_or(0) << " " << c.height.value_or(0);
  }
}

}  // namespace
}  // namespace vornak
