// What the conversions make of videos as people bring them, checked frame by frame against FFmpeg's
// own decode of the source: phone clips with a display rotation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "common/json.hpp"
#include "converter/commands.hpp"
#include "support/test_support.hpp"

namespace vornak {
namespace {

using testing::run_sync;
using testing::TempDir;

using Command = Task<Result<ConversionResult>> (*)(const AppHandle&, std::string, std::string, ConversionSettings);

ConversionSettings settings_from(const std::string& json) {
  auto v = json::parse_argument(json);
  EXPECT_TRUE(v) << json;
  auto s = conversion_settings_from_command_arg(*v);
  EXPECT_TRUE(s) << s.error();
  return *s;
}

// A program of the system, found on PATH.
std::filesystem::path system_program(const std::string& name) {
  std::stringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin");
  for (std::string folder; std::getline(path, folder, ':');) {
    auto candidate = std::filesystem::path(folder) / name;
    if (std::filesystem::exists(candidate)) return candidate;
  }
  throw std::runtime_error(name + " is not installed (scripts/install-deps.sh installs it)");
}

void run_or_throw(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::string err;
  if (testing::run_program(program, args, &err) != 0)
    throw std::runtime_error(program.filename().string() + " failed: " + err);
}

// One frame, 8-bit RGBA.
struct Picture {
  int width = 0, height = 0;
  std::string rgba;

  const unsigned char* at(int x, int y) const {
    return reinterpret_cast<const unsigned char*>(rgba.data()) + (static_cast<std::size_t>(y) * width + x) * 4;
  }
};

// Mean absolute difference of the colour channels (0 to 255) of two pictures of one size.
double difference(const Picture& a, const Picture& b) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) return 255;
  double sum = 0;
  for (std::size_t i = 0; i < a.rgba.size(); ++i)
    if (i % 4 != 3) sum += std::abs(int(static_cast<unsigned char>(a.rgba[i])) - static_cast<unsigned char>(b.rgba[i]));
  return sum / (static_cast<double>(a.rgba.size()) * 3 / 4);
}

// The frames FFmpeg decodes from a file (turned upright, as every conversion does), scaled to
// width x height; `before_input` goes before "-i" (a decoder, "-noautorotate").
std::vector<Picture> ffmpeg_frames(const std::filesystem::path& file, int width, int height,
                                   const std::vector<std::string>& before_input = {}, int max_frames = 0) {
  TempDir scratch;
  auto raw = scratch / "frames.rgba";
  std::vector<std::string> args = {"-v", "error", "-y"};
  args.insert(args.end(), before_input.begin(), before_input.end());
  args.insert(args.end(), {"-i", file.string(), "-vf",
                           "scale=" + std::to_string(width) + ":" + std::to_string(height) + ":flags=bicubic"});
  if (max_frames) args.insert(args.end(), {"-frames:v", std::to_string(max_frames)});
  args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "rgba", raw.string()});
  run_or_throw(testing::bin_dir() / "ffmpeg", args);
  const std::string data = testing::read_file(raw);
  const std::size_t size = static_cast<std::size_t>(width) * height * 4;
  std::vector<Picture> frames;
  for (std::size_t at = 0; at + size <= data.size(); at += size)
    frames.push_back({width, height, data.substr(at, size)});
  return frames;
}

// A PAM image as dwebp writes it (RGB_ALPHA).
Picture read_pam(const std::filesystem::path& file) {
  const std::string data = testing::read_file(file);
  const auto end = data.find("ENDHDR\n");
  if (end == std::string::npos) throw std::runtime_error("no PAM image: " + file.string());
  std::istringstream header(data.substr(0, end));
  Picture p;
  for (std::string key; header >> key;) {
    if (key == "WIDTH") header >> p.width;
    if (key == "HEIGHT") header >> p.height;
  }
  p.rgba = data.substr(end + 7);
  return p;
}

// The frames of an animated WebP as a viewer shows them: each frame's rectangle (libwebp stores
// only the changed region) laid onto the canvas by its blend and dispose methods, from webpmux's
// frame list and dwebp's decode of each frame.
std::vector<Picture> webp_frames(const std::filesystem::path& file, std::size_t max_frames = 0) {
  TempDir scratch;
  std::string listing, err;
  testing::run_program(system_program("webpmux"), {"-info", file.string()}, &err, &listing);
  std::istringstream lines(listing);
  Picture canvas;
  struct Frame {
    int width, height, x, y;
    bool dispose_to_background, blend;
  };
  std::vector<Frame> list;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first == "Canvas") {
      std::string size, by;
      words >> size >> canvas.width >> by >> canvas.height;
    } else if (!first.empty() && first.back() == ':' && std::isdigit(static_cast<unsigned char>(first[0]))) {
      Frame f{};
      std::string alpha, duration, dispose, blend;
      words >> f.width >> f.height >> alpha >> f.x >> f.y >> duration >> dispose >> blend;
      f.dispose_to_background = dispose == "background";
      f.blend = blend == "yes";
      list.push_back(f);
    }
  }
  if (canvas.width == 0 || list.empty()) throw std::runtime_error("no animated WebP: " + listing + err);
  canvas.rgba.assign(static_cast<std::size_t>(canvas.width) * canvas.height * 4, '\0');
  std::vector<Picture> frames;
  if (max_frames && list.size() > max_frames) list.resize(max_frames);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Frame& f = list[i];
    auto one = scratch / "frame.webp", pam = scratch / "frame.pam";
    run_or_throw(system_program("webpmux"),
                 {"-get", "frame", std::to_string(i + 1), file.string(), "-o", one.string()});
    run_or_throw(system_program("dwebp"), {"-pam", one.string(), "-o", pam.string()});
    const Picture part = read_pam(pam);
    for (int y = 0; y < part.height; ++y) {
      for (int x = 0; x < part.width; ++x) {
        auto* to = reinterpret_cast<unsigned char*>(canvas.rgba.data()) +
                   (static_cast<std::size_t>(y + f.y) * canvas.width + x + f.x) * 4;
        const unsigned char* from = part.at(x, y);
        if (!f.blend || from[3] == 255 || to[3] == 0) {
          std::copy(from, from + 4, to);
        } else if (from[3] != 0) {  // "source over" of non-premultiplied colours
          const double a = from[3] / 255.0, b = to[3] / 255.0 * (1 - a), out = a + b;
          for (int c = 0; c < 3; ++c) to[c] = static_cast<unsigned char>((from[c] * a + to[c] * b) / out + 0.5);
          to[3] = static_cast<unsigned char>(out * 255 + 0.5);
        }
      }
    }
    frames.push_back(canvas);
    if (f.dispose_to_background) {
      for (int y = 0; y < f.height; ++y)
        std::fill_n(canvas.rgba.begin() + (static_cast<std::ptrdiff_t>(y + f.y) * canvas.width + f.x) * 4, f.width * 4,
                    '\0');
    }
  }
  return frames;
}

// The frames of a conversion's output as a viewer shows them.
std::vector<Picture> output_frames(const std::filesystem::path& file, const std::vector<std::string>& before_input = {},
                                   int max_frames = 0) {
  if (file.extension() == ".webp") return webp_frames(file, static_cast<std::size_t>(max_frames));
  const auto* video = testing::ffprobe(file).first("video");
  if (!video) throw std::runtime_error("no video stream in " + file.string());
  return ffmpeg_frames(file, video->width, video->height, before_input, max_frames);
}

class Pictures : public ::testing::Test {
 protected:
  Result<ConversionResult> convert(Command command, const std::filesystem::path& input,
                                   const std::filesystem::path& output, const std::string& json) {
    return run_sync(rt.executor(), command(app, input.string(), output.string(), settings_from(json)));
  }

  Runtime rt{2};
  PlatformApp app{rt.executor(), testing::bin_dir()};
  TempDir dir;
};

struct FormatCase {
  const char* name;
  Command command;
  const char* extension;
  const char* settings;  // the format's own settings, without the braces
};
const FormatCase kFormats[] = {
    {"GIF", convert_to_gif, ".gif", R"("format":"gif")"},
    {"matte GIF", convert_to_gif, ".gif", R"("format":"gif","matte_alpha":true,"matte_alpha_color":"#00ff00")"},
    {"WebP", convert_to_webp, ".webp", R"("format":"webp")"},
    {"WebM", convert_to_webm, ".webm", R"("format":"webm")"},
    {"MP4", convert_to_mp4, ".mp4", R"("format":"mp4")"},
};

// A phone stores a portrait clip as a landscape picture and a display rotation.
struct Rotation {
  const char* rotate;
  int width, height;  // as shown
  const char* resize;
  int resized_width, resized_height;
};

void PrintTo(const Rotation& r, std::ostream* os) { *os << "rotate=" << r.rotate; }

class RotatedClip : public Pictures, public ::testing::WithParamInterface<Rotation> {};

TEST_P(RotatedClip, ComesOutUprightAtItsShownSizeInEveryFormat) {
  const Rotation& r = GetParam();
  auto stored = testing::make_clip(dir / "stored.mp4", {.seconds = 1, .width = 192, .height = 108});
  auto clip = dir / (std::string("rotated ") + r.rotate + ".mp4");
  run_or_throw(testing::bin_dir() / "ffmpeg", {"-v", "error", "-y", "-i", stored.string(), "-c", "copy",
                                               "-metadata:s:v:0", std::string("rotate=") + r.rotate, clip.string()});
  for (bool resized : {false, true}) {
    const int width = resized ? r.resized_width : r.width, height = resized ? r.resized_height : r.height;
    const Picture upright = ffmpeg_frames(clip, width, height, {}, 1).at(0);
    // The comparison tells an upright picture from a turned one.
    const Picture turned = ffmpeg_frames(clip, width, height, {"-noautorotate"}, 1).at(0);
    ASSERT_GT(difference(upright, turned), 60);
    for (const auto& f : kFormats) {
      const std::string name = std::string(f.name) + (resized ? ", resized" : "");
      auto out = dir / ("out" + std::string(f.extension));
      const std::string settings =
          std::string(R"({"fps":"original",)") + f.settings + (resized ? std::string(",") + r.resize : "") + "}";
      auto result = convert(f.command, clip, out, settings);
      ASSERT_TRUE(result) << name << ": " << result.error();
      const auto frames = output_frames(out, {}, 1);
      ASSERT_FALSE(frames.empty()) << name;
      EXPECT_EQ(frames[0].width, width) << name;
      EXPECT_EQ(frames[0].height, height) << name;
      // Lossy WebP of this small, colourful picture differs by up to about 13, the others by less than 6.
      if (frames[0].width == width && frames[0].height == height) {
        EXPECT_LT(difference(frames[0], upright), 20) << name;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rotations, RotatedClip,
    ::testing::Values(Rotation{"90", 108, 192, R"("resize_enabled":true,"width":54)", 54, 96},
                      Rotation{"270", 108, 192, R"("resize_enabled":true,"resize_dimension":"height","height":96)", 54,
                               96},
                      Rotation{"180", 192, 108, R"("resize_enabled":true,"width":96)", 96, 54}),
    [](const ::testing::TestParamInfo<Rotation>& info) { return std::string("rotate") + info.param.rotate; });

}  // namespace
}  // namespace vornak
