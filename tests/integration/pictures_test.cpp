// What the conversions make of videos as people bring them, checked frame by frame against FFmpeg's
// own decode of the source: phone clips with a display rotation, MP4s from sources of every pixel
// format and size, WebMs with transparency.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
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

// Sources as people bring them: phone HDR video (10-bit HEVC in a .mov), 4:4:4, an odd size.
struct Mp4Source {
  const char* file;
  std::vector<std::string> encoding;
  int width, height;
};

void PrintTo(const Mp4Source& source, std::ostream* os) { *os << source.file; }

class Mp4FromSource : public Pictures, public ::testing::WithParamInterface<Mp4Source> {};

TEST_P(Mp4FromSource, IsEightBit420InAProfileUpToHighWithEvenSides) {
  const Mp4Source& source = GetParam();
  struct Resize {
    const char* settings;
    int width, height;  // the side asked for; 0: the source's, or following the other
  };
  const Resize resizes[] = {
      {"", 0, 0},
      {R"(,"resize_enabled":true,"width":81)", 81, 0},
      {R"(,"resize_enabled":true,"resize_dimension":"height","height":101)", 0, 101},
      {R"(,"resize_enabled":true,"width":162)", 162, 0},  // for 320x180 a height of 91.125
  };
  const std::set<std::string> playable = {"Constrained Baseline", "Baseline", "Main", "High"};
  auto clip = dir / source.file;
  std::vector<std::string> args = {
      "-v",
      "error",
      "-y",
      "-f",
      "lavfi",
      "-i",
      "testsrc=size=" + std::to_string(source.width) + "x" + std::to_string(source.height) + ":rate=25:duration=1"};
  args.insert(args.end(), source.encoding.begin(), source.encoding.end());
  args.push_back(clip.string());
  run_or_throw(testing::bin_dir() / "ffmpeg", args);
  for (const auto& resize : resizes) {
    const std::string name = std::string(source.file) + resize.settings;
    auto out = dir / "out.mp4";
    auto r =
        convert(convert_to_mp4, clip, out, std::string(R"({"fps":"original","format":"mp4")") + resize.settings + "}");
    EXPECT_TRUE(r) << name << ": " << r.error();
    if (!r) continue;
    const auto video = *testing::ffprobe(out).first("video");
    EXPECT_EQ(video.codec, "h264") << name;
    EXPECT_TRUE(playable.count(video.profile)) << name << ": " << video.profile;
    EXPECT_EQ(video.pixel_format, "yuv420p") << name;
    EXPECT_EQ(video.width % 2, 0) << name << ": " << video.width;
    EXPECT_EQ(video.height % 2, 0) << name << ": " << video.height;
    // At most one pixel off the size asked for, or the source's; the other side within one pixel of
    // the picture's shape.
    const double ratio = static_cast<double>(source.width) / source.height;
    const std::string size = name + ": " + std::to_string(video.width) + "x" + std::to_string(video.height);
    if (resize.width) {
      EXPECT_LE(std::abs(video.width - resize.width), 1) << size;
      EXPECT_LE(std::abs(video.height - video.width / ratio), 1) << size;
    } else if (resize.height) {
      EXPECT_LE(std::abs(video.height - resize.height), 1) << size;
      EXPECT_LE(std::abs(video.width - video.height * ratio), 1) << size;
    } else {
      EXPECT_LE(std::abs(video.width - source.width), 1) << size;
      EXPECT_LE(std::abs(video.height - source.height), 1) << size;
    }
    // The whole picture, undistorted: a shift by one pixel of this sharp picture differs by about 9,
    // one cut or squeezed by a twentieth by 20 or more.
    const Picture expected = ffmpeg_frames(clip, video.width, video.height, {}, 1).at(0);
    const auto frames = output_frames(out, {}, 1);
    ASSERT_FALSE(frames.empty()) << name;
    EXPECT_LT(difference(frames[0], expected), 12) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, Mp4FromSource,
    ::testing::Values(
        Mp4Source{"8-bit 420.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, 320, 180},
        Mp4Source{"odd 420 vp9.webm", {"-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p", "-deadline", "realtime"}, 317, 179},
        Mp4Source{"444.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv444p"}, 320, 240},
        Mp4Source{"10-bit hevc.mov", {"-c:v", "libx265", "-pix_fmt", "yuv420p10le", "-tag:v", "hvc1"}, 320, 240}),
    [](const ::testing::TestParamInfo<Mp4Source>& info) {
      std::string name = info.param.file;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// A WebM whose right half is transparent (a video sticker, a logo exported with transparency).
struct AlphaSource {
  const char* codec;    // the encoder
  const char* decoder;  // the decoder that reads its alpha
};

void PrintTo(const AlphaSource& source, std::ostream* os) { *os << source.codec; }

class TransparentWebm : public Pictures, public ::testing::WithParamInterface<AlphaSource> {};

TEST_P(TransparentWebm, KeepsItsTransparencyInEveryFormatThatCanHoldIt) {
  const AlphaSource& source = GetParam();
  constexpr int width = 160, height = 120, edge = 80;
  auto clip = dir / "sticker.webm";
  run_or_throw(testing::bin_dir() / "ffmpeg",
               {"-v", "error", "-y", "-f", "lavfi", "-i",
                "testsrc=size=160x120:rate=25:duration=1,format=yuva420p,geq=lum='lum(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':"
                "a='if(lt(X,80),255,0)'",
                "-c:v", source.codec, "-pix_fmt", "yuva420p", "-auto-alt-ref", "0", clip.string()});
  const auto picture = ffmpeg_frames(clip, width, height, {"-c:v", source.decoder});
  ASSERT_EQ(picture.size(), 25u);
  ASSERT_EQ(picture[0].at(0, 0)[3], 255);
  ASSERT_EQ(picture[0].at(width - 1, 0)[3], 0);

  struct Case {
    const char* name;
    Command command;
    const char* file;
    const char* settings;
  };
  const Case cases[] = {
      {"GIF", convert_to_gif, "out.gif", R"({"fps":"original","format":"gif"})"},
      {"matte GIF", convert_to_gif, "matte.gif",
       R"({"fps":"original","format":"gif","matte_alpha":true,"matte_alpha_color":"#00ff00"})"},
      {"WebP", convert_to_webp, "out.webp", R"({"fps":"original","format":"webp"})"},
      {"WebM", convert_to_webm, "out.webm", R"({"fps":"original","format":"webm"})"},
  };
  for (const auto& c : cases) {
    auto out = dir / c.file;
    auto r = convert(c.command, clip, out, c.settings);
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    // A WebM out is read back by the decoder that reads its alpha.
    const auto frames = output_frames(
        out, out.extension() == ".webm" ? std::vector<std::string>{"-c:v", "libvpx-vp9"} : std::vector<std::string>{});
    ASSERT_EQ(frames.size(), 25u) << c.name;
    for (std::size_t i : {std::size_t{0}, std::size_t{12}, std::size_t{24}}) {
      const Picture& frame = frames[i];
      ASSERT_EQ(frame.width, width) << c.name;
      ASSERT_EQ(frame.height, height) << c.name;
      // The left half is the picture, the right half transparent; the edge between them may be
      // partly transparent (matte-coloured on the matte path).
      int opaque_left = 0, clear_right = 0, left = 0, right = 0;
      double colour = 0;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const unsigned char* p = frame.at(x, y);
          if (x < edge - 8) {
            ++left;
            opaque_left += p[3] >= 240;
            for (int k = 0; k < 3; ++k) colour += std::abs(p[k] - picture[i].at(x, y)[k]);
          } else if (x >= edge + 8) {
            ++right;
            clear_right += p[3] <= 15;
          }
        }
      }
      const std::string at = std::string(c.name) + ", frame " + std::to_string(i + 1);
      EXPECT_EQ(opaque_left, left) << at;
      EXPECT_EQ(clear_right, right) << at;
      EXPECT_LT(colour / (3.0 * left), 20) << at;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, TransparentWebm,
                         ::testing::Values(AlphaSource{"libvpx-vp9", "libvpx-vp9"}, AlphaSource{"libvpx", "libvpx"}),
                         [](const ::testing::TestParamInfo<AlphaSource>& info) {
                           return std::string(info.index == 0 ? "vp9" : "vp8");
                         });

}  // namespace
}  // namespace vornak
