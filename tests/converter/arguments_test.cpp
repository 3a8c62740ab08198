/*
 * Checks the argument lists, in ffmpeg's command-line form, that the converter builds for each
 * output format, mostly by comparing whole vectors. Each test starts from settings(), which lays a
 * JSON change object over fixed defaults and decodes the result with the real settings decoder.
 * That record goes, with a VideoMetadata probe record, to a builder: build_conversion_args for
 * single-pass WebM, WebP and MP4; build_palette_pass_args then build_gif_pass_args for the
 * two-pass GIF; build_matte_args for the one-pass GIF over a colour layer. value_after picks
 * single flag values out of a list so a test can check one part without restating the rest.
 */
#include "converter/arguments.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/json.hpp"
#include "common/text_forms.hpp"

namespace vornak {
namespace {

// The argument after the `occurrence`-th `flag` of the list, or "<no flag>" when there is none.
std::string value_after(const std::vector<std::string>& args, const std::string& flag, int occurrence = 1) {
  // The bound i + 1 < size means a flag in the last slot, which has no value after it, is never
  // matched, and an empty list is never indexed. occurrence is counted down only on matches, so
  // value_after(args, "-i", 2) gives the second input, the matte's colour layer.
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == flag && --occurrence == 0) return args[i + 1];
  // Tests compare against this text to assert that a flag is absent, for example "<no -vf>", and a
  // failed check shows which flag was looked for.
  return "<no " + flag + ">";
}

using Args = std::vector<std::string>;

// The settings file's defaults as the page carries them, with changes applied on top.
ConversionSettings settings(const std::string& changes = "{}") {
  // Trim times, width and height are left out, so by default they decode as absent. A change can
  // add them or null out any default.
  auto base = json::parse_argument(R"({
    "fps": 12.5, "format": "webm", "max_colors": 256, "use_better_colors": false, "inf_loop": true,
    "matte_alpha": false, "matte_alpha_color": "#ffffff", "compression": "none", "webp_quality": 80,
    "webp_lossless": false, "webp_inf_loop": true, "webp_loop_count": 0, "webm_bitrate": 1000,
    "webm_max_bitrate": 2000, "webm_bitrate_auto": true, "mp4_bitrate": 2000, "mp4_max_bitrate": 4000,
    "mp4_bitrate_auto": true, "resize_enabled": false, "resize_dimension": "width"})");
  auto extra = json::parse_argument(changes);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
  // returning void.
  EXPECT_TRUE(base && extra);
  auto& members = base->as_object();
  // A change key replaces the value of the default with the same key in place, and an unknown key
  // is appended. A JSON null in the changes therefore overrides a default, which is how the
  // "absent" cases make a field None.
  for (auto& m : extra->as_object()) {
    bool replaced = false;
    for (auto& existing : members)
      if (existing.key == m.key) existing.value = m.value, replaced = true;
    if (!replaced) members.push_back(m);
  }
  // Decoding through conversion_settings_from_command_arg gives the same record the command path
  // would build, including null becoming absent.
  auto s = conversion_settings_from_command_arg(*base);
  EXPECT_TRUE(s) << s.error();
  return *s;
}

// The probe's record of an ordinary source: 8-bit 4:2:0, even sides.
const VideoMetadata kSource{25.0f, 640, 480, 10.0};

// One single-pass row: the format to build, the JSON changes merged by settings(), and the whole
// expected argument list.
struct SinglePassCase {
  const char* name;
  VideoFormat format;
  std::string changes;
  Args expected;
};

// Besides the order (trim, input, codec, filters, rate control, progress, overwrite, output), the
// rows pin the fallbacks for null fields. A null webm_bitrate_auto still gives "-crf 30". Null
// bitrates give "-b:v 1000k" with no "-maxrate". A null webp_loop_count with endless looping off
// gives "-loop 1". A null webp_inf_loop gives "-loop 0" whatever the count.
TEST(ConversionArgs, WorkedExamplesAndEdgeCases) {
  // Worked rows: start 2 and end 4 give "-ss 2 -t 2" (end minus start) ahead of "-i". A width of
  // 640 on MP4 gives "scale=640:-2". A height of 360 on WebP gives the scale after the rate
  // filter, joined by a comma. A text fps such as "30" adds no fps filter, while a number such as
  // 25 gives "fps=25".
  const SinglePassCase cases[] = {
      {"webm",
       VideoFormat::webm,
       "{}",
       {"-i", "in.mp4", "-c:v", "libvpx-vp9", "-vf", "fps=12.5", "-crf", "30", "-progress", "pipe:2", "-y", "out"}},
      {"webm bitrates",
       VideoFormat::webm,
       R"({"webm_bitrate_auto":false,"webm_bitrate":1500,"webm_max_bitrate":3000})",
       {"-i", "in.mp4", "-c:v", "libvpx-vp9", "-vf", "fps=12.5", "-b:v", "1500k", "-maxrate", "3000k", "-progress",
        "pipe:2", "-y", "out"}},
      {"webm auto absent",
       VideoFormat::webm,
       R"({"webm_bitrate_auto":null})",
       {"-i", "in.mp4", "-c:v", "libvpx-vp9", "-vf", "fps=12.5", "-crf", "30", "-progress", "pipe:2", "-y", "out"}},
      {"webm bitrates absent",
       VideoFormat::webm,
       R"({"webm_bitrate_auto":false,"webm_bitrate":null,"webm_max_bitrate":null})",
       {"-i", "in.mp4", "-c:v", "libvpx-vp9", "-vf", "fps=12.5", "-b:v", "1000k", "-progress", "pipe:2", "-y", "out"}},
      {"webm bitrate 0",
       VideoFormat::webm,
       R"({"webm_bitrate_auto":false,"webm_bitrate":0,"webm_max_bitrate":null})",
       {"-i", "in.mp4", "-c:v", "libvpx-vp9", "-vf", "fps=12.5", "-b:v", "0k", "-progress", "pipe:2", "-y", "out"}},
      {"webp",
       VideoFormat::webp,
       "{}",
       {"-i", "in.mp4", "-c:v", "libwebp_anim", "-vf", "fps=12.5", "-quality", "80", "-loop", "0", "-progress",
        "pipe:2", "-y", "out"}},
      {"webp lossless",
       VideoFormat::webp,
       R"({"webp_lossless":true})",
       {"-i", "in.mp4", "-c:v", "libwebp_anim", "-vf", "fps=12.5", "-lossless", "1", "-loop", "0", "-progress",
        "pipe:2", "-y", "out"}},
      {"webp loop 3",
       VideoFormat::webp,
       R"({"webp_inf_loop":false,"webp_loop_count":3,"webp_quality":150})",
       {"-i", "in.mp4", "-c:v", "libwebp_anim", "-vf", "fps=12.5", "-quality", "150", "-loop", "3", "-progress",
        "pipe:2", "-y", "out"}},
      {"webp loop count absent",
       VideoFormat::webp,
       R"({"webp_inf_loop":false,"webp_loop_count":null,"webp_quality":null})",
       {"-i", "in.mp4", "-c:v", "libwebp_anim", "-vf", "fps=12.5", "-quality", "80", "-loop", "1", "-progress",
        "pipe:2", "-y", "out"}},
      {"webp endless loop absent",
       VideoFormat::webp,
       R"({"webp_inf_loop":null,"webp_loop_count":5})",
       {"-i", "in.mp4", "-c:v", "libwebp_anim", "-vf", "fps=12.5", "-quality", "80", "-loop", "0", "-progress",
        "pipe:2", "-y", "out"}},
      {"mp4 original",
       VideoFormat::mp4,
       R"({"fps":"original"})",
       {"-i", "in.mp4", "-c:v", "libx264", "-c:a", "aac", "-pix_fmt", "yuv420p", "-crf", "23", "-progress", "pipe:2",
        "-y", "out"}},
      {"mp4 bitrate absent",
       VideoFormat::mp4,
       R"({"fps":"original","mp4_bitrate_auto":false,"mp4_bitrate":null})",
       {"-i", "in.mp4", "-c:v", "libx264", "-c:a", "aac", "-pix_fmt", "yuv420p", "-b:v", "1000k", "-maxrate", "4000k",
        "-progress", "pipe:2", "-y", "out"}},
      {"fps 29.97",
       VideoFormat::webm,
       R"({"fps":29.97})",
       {"-i", "in.mp4", "-c:v", "libvpx-vp9", "-vf", "fps=29.97", "-crf", "30", "-progress", "pipe:2", "-y", "out"}},
      {"fps 25, a text fps of 30 adds nothing",
       VideoFormat::webm,
       R"({"fps":25})",
       {"-i", "in.mp4", "-c:v", "libvpx-vp9", "-vf", "fps=25", "-crf", "30", "-progress", "pipe:2", "-y", "out"}},
      {"original, trimmed and resized",
       VideoFormat::mp4,
       R"({"fps":"30","start_time":2,"end_time":4,"resize_enabled":true,"width":640})",
       {"-ss",     "2",   "-t",           "2",    "-i", "in.mp4",    "-c:v",   "libx264", "-c:a", "aac", "-pix_fmt",
        "yuv420p", "-vf", "scale=640:-2", "-crf", "23", "-progress", "pipe:2", "-y",      "out"}},
      {"rate then scale",
       VideoFormat::webp,
       R"({"resize_enabled":true,"resize_dimension":"height","height":360})",
       {"-i", "in.mp4", "-c:v", "libwebp_anim", "-vf", "fps=12.5,scale=-1:360:force_original_aspect_ratio=decrease",
        "-quality", "80", "-loop", "0", "-progress", "pipe:2", "-y", "out"}},
      {"blanks and non-ASCII stay single arguments",
       VideoFormat::webm,
       R"({"fps":"original"})",
       {"-i", "in.mp4", "-c:v", "libvpx-vp9", "-crf", "30", "-progress", "pipe:2", "-y", "out"}},
  };
  // Every row uses kSource, whose even 640x480 size keeps the MP4 rows free of the crop filter.
  for (const auto& c : cases)
    EXPECT_EQ(build_conversion_args(c.format, "in.mp4", "out", settings(c.changes), kSource), c.expected) << c.name;
  // Paths with blanks and non-ASCII UTF-8 bytes go into the list unchanged, each as one element,
  // with no quoting or splitting.
  auto spaced =
      build_conversion_args(VideoFormat::webm, "my clip \xC3\xA9.mp4", "out dir/\xC3\xA9 x.webm", settings(), kSource);
  EXPECT_EQ(value_after(spaced, "-i"), "my clip \xC3\xA9.mp4");
  EXPECT_EQ(spaced.back(), "out dir/\xC3\xA9 x.webm");
}

// The probed width and height vary per row. An odd side on MP4 adds a crop to the largest even
// size, so 317x179 becomes 316x178. A resize to width 81 gives "scale=80:-2": the width is rounded
// down to even and -2 keeps the height even, so no crop is needed. A resize whose size is null
// falls back to the crop.
TEST(ConversionArgs, AnMp4IsEightBit420WithEvenSides) {
  // libx264 keeps the source's pixel format unless told, which players refuse for 10-bit and 4:4:4, and
  // refuses odd sides in 4:2:0. The size is the probe's, as shown.
  struct Case {
    const char* name;
    VideoFormat format;
    // The source size handed to the probe record for this row.
    std::uint32_t width, height;
    std::string changes;
    std::string filters;  // "" for no "-vf"
  };
  // trunc(x/2)*2 rounds each side down to even, and leaves an even side as it is.
  const char* even = "crop=trunc(iw/2)*2:trunc(ih/2)*2";
  const Case cases[] = {
      {"even source", VideoFormat::mp4, 640, 480, "{}", "fps=12.5"},
      {"odd source", VideoFormat::mp4, 317, 179, "{}", std::string("fps=12.5,") + even},
      {"odd height", VideoFormat::mp4, 320, 179, R"({"fps":"original"})", even},
      {"odd width", VideoFormat::mp4, 317, 180, R"({"fps":"original"})", even},
      {"odd source, resized", VideoFormat::mp4, 317, 179, R"({"resize_enabled":true,"width":81})",
       "fps=12.5,scale=80:-2"},
      {"odd source, resize without its size", VideoFormat::mp4, 317, 179,
       R"({"resize_enabled":true,"resize_dimension":"height","height":null})", std::string("fps=12.5,") + even},
      {"VP9 takes odd sides", VideoFormat::webm, 317, 179, "{}", "fps=12.5"},
      {"WebP takes odd sides", VideoFormat::webp, 317, 179, "{}", "fps=12.5"},
  };
  for (const auto& c : cases) {
    // The probe's fourth value is the clip length in seconds; the matte tests below show it used
    // when no trim or video_duration is given.
    auto args = build_conversion_args(c.format, "in", "out", settings(c.changes), {25.0f, c.width, c.height, 10.0});
    EXPECT_EQ(value_after(args, "-vf"), c.filters.empty() ? "<no -vf>" : c.filters) << c.name;
    // "-pix_fmt yuv420p" appears in every MP4 list, even when no filter is needed, and in no other
    // format's list.
    EXPECT_EQ(value_after(args, "-pix_fmt"), c.format == VideoFormat::mp4 ? "yuv420p" : "<no -pix_fmt>") << c.name;
  }
  // The pixel format comes right after the codec arguments.
  EXPECT_EQ(
      build_conversion_args(VideoFormat::mp4, "in", "out", settings(R"({"fps":"original"})"), {25.0f, 317, 179, 1}),
      (Args{"-i", "in", "-c:v", "libx264", "-c:a", "aac", "-pix_fmt", "yuv420p", "-vf", even, "-crf", "23", "-progress",
            "pipe:2", "-y", "out"}));
}

TEST(ConversionArgs, ASourceWithAlphaIsReadByTheDecoderThatKeepsIt) {
  // The decoder goes before the source's "-i" (after the trim arguments) for every format that can
  // hold transparency; MP4 cannot, and decodes as before.
  VideoMetadata vp9 = kSource, vp8 = kSource;
  // alpha_decoder marks a source whose transparency needs that decoder; kSource leaves it unset.
  vp9.alpha_decoder = "libvpx-vp9";
  vp8.alpha_decoder = "libvpx";
  // Start 2 and end 5 trim to "-ss 2 -t 3"; matte_alpha is on so the matte builder can be called
  // with the same settings.
  const auto s = settings(R"({"start_time":2,"end_time":5,"matte_alpha":true})");
  struct Case {
    const char* name;
    Args args;
    const char* decoder;
  };
  const Case cases[] = {
      {"WebM", build_conversion_args(VideoFormat::webm, "in", "out", s, vp9), "libvpx-vp9"},
      {"WebP", build_conversion_args(VideoFormat::webp, "in", "out", s, vp9), "libvpx-vp9"},
      {"WebM from VP8", build_conversion_args(VideoFormat::webm, "in", "out", s, vp8), "libvpx"},
      {"GIF palette pass", build_palette_pass_args("in", "p.png", s, vp9), "libvpx-vp9"},
      {"GIF pass", build_gif_pass_args("in", "p.png", "o.gif", s, vp9), "libvpx-vp9"},
      {"matte GIF", build_matte_args("in", "o.gif", s, vp9), "libvpx-vp9"},
      {"matte GIF from VP8", build_matte_args("in", "o.gif", s, vp8), "libvpx"},
  };
  for (const auto& c : cases) {
    // Checked first so that the eight-element slice below never reads past the end of a short
    // list.
    ASSERT_GE(c.args.size(), 8u) << c.name;
    EXPECT_EQ(Args(c.args.begin(), c.args.begin() + 8), (Args{"-ss", "2", "-t", "3", "-c:v", c.decoder, "-i", "in"}))
        << c.name;
    // Only the source: the palette image and the colour layer are read as before.
    EXPECT_EQ(std::count(c.args.begin(), c.args.end(), "-c:v"), std::string(c.name).starts_with("Web") ? 2 : 1)
        << c.name;
  }
  // MP4 cannot hold transparency, so its list is identical whether or not the probe names an alpha
  // decoder.
  EXPECT_EQ(build_conversion_args(VideoFormat::mp4, "in", "out", s, vp9),
            build_conversion_args(VideoFormat::mp4, "in", "out", s, kSource));
  // The rest of each list is the opaque source's.
  Args webm = build_conversion_args(VideoFormat::webm, "in", "out", s, vp9);
  // Elements 4 and 5 are "-c:v" and the decoder; once they are removed the list must equal the
  // opaque source's, so the decoder is the only difference.
  webm.erase(webm.begin() + 4, webm.begin() + 6);
  EXPECT_EQ(webm, build_conversion_args(VideoFormat::webm, "in", "out", s, kSource));
  Args matte = build_matte_args("in", "o.gif", s, vp9);
  // The same check for the matte list, whose second input is unaffected.
  matte.erase(matte.begin() + 4, matte.begin() + 6);
  EXPECT_EQ(matte, build_matte_args("in", "o.gif", s, kSource));
}

// The palette sits beside the output as stem + "_palette.png". Only the last extension is dropped
// ("clip.final.gif" keeps "clip.final"), and a name starting with a dot stays whole (".gif"). A
// final ".." is replaced by "output", and a bare root, bare drive or empty path is an error.
// Windows style takes both separators and rejoins with a backslash ("C:/v/a.gif" gives
// "C:/v\a_palette.png"). POSIX style collapses "//" and drops a trailing slash ("clips/" gives
// "clips_palette.png").
TEST(PalettePath, WindowsAndPosixRules) {
  struct Case {
    const char* output;
    PathStyle style;
    const char* palette;  // nullptr: "Invalid output path"
  };
  const Case cases[] = {
      {"C:\\out\\clip.final.gif", PathStyle::windows, "C:\\out\\clip.final_palette.png"},
      {"C:\\clips\\cat.gif", PathStyle::windows, "C:\\clips\\cat_palette.png"},
      {"C:\\v\\a.gif", PathStyle::windows, "C:\\v\\a_palette.png"},
      {"C:cat.gif", PathStyle::windows, "C:cat_palette.png"},
      {"C:\\cat.gif", PathStyle::windows, "C:\\cat_palette.png"},
      {"C:/v/a.gif", PathStyle::windows, "C:/v\\a_palette.png"},
      {"\\\\server\\share\\a.gif", PathStyle::windows, "\\\\server\\share\\a_palette.png"},
      {"C:\\", PathStyle::windows, nullptr},
      {"C:", PathStyle::windows, nullptr},
      {"", PathStyle::windows, nullptr},
      {"\\", PathStyle::windows, nullptr},
      {".gif", PathStyle::windows, ".gif_palette.png"},
      {"cat.gif", PathStyle::windows, "cat_palette.png"},
      {"..", PathStyle::windows, "output_palette.png"},
      {"C:\\out\\..", PathStyle::windows, "C:\\out\\output_palette.png"},
      {"/tmp/out/clip.final.gif", PathStyle::posix, "/tmp/out/clip.final_palette.png"},
      {"/a.gif", PathStyle::posix, "/a_palette.png"},
      {"a.gif", PathStyle::posix, "a_palette.png"},
      {"out//a.gif", PathStyle::posix, "out/a_palette.png"},
      {"clips/", PathStyle::posix, "clips_palette.png"},
      {"/", PathStyle::posix, nullptr},
      {"", PathStyle::posix, nullptr},
      {"..", PathStyle::posix, "output_palette.png"},
      {"C:\\v\\a.gif", PathStyle::posix, "C:\\v\\a_palette.png"},  // a backslash is no separator here
  };
  for (const auto& c : cases) {
    auto p = palette_path_for(c.output, c.style);
    if (c.palette) {
      // ASSERT so that *p is never read from an error result.
      ASSERT_TRUE(p) << c.output;
      EXPECT_EQ(*p, c.palette) << c.output;
    } else {
      ASSERT_FALSE(p) << c.output;
      EXPECT_EQ(p.error(), "Invalid output path");
    }
  }
}

// With fps 10, pass one filters to 10 fps and writes a palette PNG. Pass two reads the source as
// input 0 and the palette as input 1, runs [0:v] through the same fps filter into [v], then
// applies the palette from [1:v].
TEST(GifPaletteArgs, WorkedExample) {
  auto s = settings(R"({"fps":10})");
  auto palette = palette_path_for("C:\\v\\a.gif", PathStyle::windows);
  ASSERT_TRUE(palette);
  EXPECT_EQ(build_palette_pass_args("C:\\v\\a.mp4", *palette, s, kSource),
            (Args{"-i", "C:\\v\\a.mp4", "-vf", "fps=10,palettegen=stats_mode=diff:max_colors=256", "-progress",
                  "pipe:2", "-y", "C:\\v\\a_palette.png"}));
  EXPECT_EQ(build_gif_pass_args("C:\\v\\a.mp4", *palette, "C:\\v\\a.gif", s, kSource),
            (Args{"-i", "C:\\v\\a.mp4", "-i", "C:\\v\\a_palette.png", "-filter_complex",
                  "[0:v]fps=10[v];[v][1:v]paletteuse=dither=bayer:bayer_scale=3", "-progress", "pipe:2", "-y",
                  "C:\\v\\a.gif"}));
}

// With "original" fps neither pass has a rate filter, and [0:v] goes straight to paletteuse.
// max_colors null or 512 gives 256, while 16 and 0 pass through. A resize adds "flags=lanczos" to
// both passes so the palette is built from frames the same size as those it is applied to.
// use_better_colors drops max_colors entirely.
TEST(GifPaletteArgs, EdgeCases) {
  struct Case {
    const char* changes;
    const char* pass1_filter;
    const char* complex;
  };
  const Case cases[] = {
      {R"({"fps":"original","max_colors":null})", "palettegen=stats_mode=diff:max_colors=256",
       "[0:v][1:v]paletteuse=dither=bayer:bayer_scale=3"},
      {R"({"fps":"original","max_colors":512})", "palettegen=stats_mode=diff:max_colors=256",
       "[0:v][1:v]paletteuse=dither=bayer:bayer_scale=3"},
      {R"({"fps":"original","max_colors":16})", "palettegen=stats_mode=diff:max_colors=16",
       "[0:v][1:v]paletteuse=dither=bayer:bayer_scale=3"},
      {R"({"fps":"original","max_colors":0})", "palettegen=stats_mode=diff:max_colors=0",
       "[0:v][1:v]paletteuse=dither=bayer:bayer_scale=3"},
      {R"({"fps":12.5,"resize_enabled":true,"resize_dimension":"height","height":360})",
       "fps=12.5,scale=-1:360:flags=lanczos,palettegen=stats_mode=diff:max_colors=256",
       "[0:v]fps=12.5,scale=-1:360:flags=lanczos[v];[v][1:v]paletteuse=dither=bayer:bayer_scale=3"},
      {R"({"fps":"original","use_better_colors":true,"max_colors":16})", "palettegen=stats_mode=single",
       "[0:v][1:v]paletteuse=new=1"},
  };
  for (const auto& c : cases) {
    auto s = settings(c.changes);
    auto pass1 = build_palette_pass_args("in", "p.png", s, kSource);
    EXPECT_EQ(value_after(pass1, "-vf"), c.pass1_filter) << c.changes;
    EXPECT_EQ(value_after(build_gif_pass_args("in", "p.png", "o.gif", s, kSource), "-filter_complex"), c.complex)
        << c.changes;
  }
  auto better = settings(R"({"use_better_colors":true})");
  // Better colours also add "-frames:v 1" to pass one, between the progress arguments and "-y".
  EXPECT_EQ(build_palette_pass_args("in", "p.png", better, kSource),
            (Args{"-i", "in", "-vf", "fps=12.5,palettegen=stats_mode=single", "-progress", "pipe:2", "-frames:v", "1",
                  "-y", "p.png"}));
  auto trimmed = settings(R"({"start_time":2,"end_time":5})");
  // Both GIF passes open with the trim, so the palette is built from the same span that is
  // encoded.
  for (const Args& args : {build_palette_pass_args("in", "p.png", trimmed, kSource),
                           build_gif_pass_args("in", "p.png", "o", trimmed, kSource)})
    EXPECT_EQ(Args(args.begin(), args.begin() + 4), (Args{"-ss", "2", "-t", "3"}));
}

// gif_frame_rate takes the setting and the probed rate. An "original" setting is judged by the
// probe: 60 and 59.94 become 50, while 30 and 50 stay "original" with no filter. A number above 50
// becomes 50 whatever the source (60 or 50.5 from 25), and 30 from a 60 source stays 30. The matte
// colour layer takes that rate, and its frame count is rate times the 2 s length: 50×2 = 100, 30×2
// = 60.
TEST(GifFrameRate, AboveFiftyFramesPerSecondTheGifIsMadeAtFifty) {
  struct Case {
    const char* fps;  // the setting, as JSON
    float source;     // the probed rate
    const char* pass1_filter;
    const char* complex;
    const char* colour_source;  // the matte path's colour layer
    const char* frames;         // and its frame count
  };
  const char* kept = "palettegen=stats_mode=diff:max_colors=256";
  const char* kept_use = "[0:v][1:v]paletteuse=dither=bayer:bayer_scale=3";
  const char* at50 = "fps=50,palettegen=stats_mode=diff:max_colors=256";
  const char* at50_use = "[0:v]fps=50[v];[v][1:v]paletteuse=dither=bayer:bayer_scale=3";
  const char* at30 = "fps=30,palettegen=stats_mode=diff:max_colors=256";
  const char* at30_use = "[0:v]fps=30[v];[v][1:v]paletteuse=dither=bayer:bayer_scale=3";
  const char* layer50 = "color=0xffffff00:size=640x480:r=50:d=2";
  const char* layer30 = "color=0xffffff00:size=640x480:r=30:d=2";
  const Case cases[] = {
      {R"("original")", 60, at50, at50_use, layer50, "100"},
      {R"("original")", 59.94f, at50, at50_use, layer50, "100"},
      {R"("original")", 30, kept, kept_use, layer30, "60"},
      {R"("original")", 50, kept, kept_use, layer50, "100"},
      {"60", 30, at50, at50_use, layer50, "100"},
      {"50.5", 25, at50, at50_use, layer50, "100"},
      {"50", 60, at50, at50_use, layer50, "100"},
      {"30", 60, at30, at30_use, layer30, "60"},
  };
  for (const auto& c : cases) {
    auto s = settings(std::string(R"({"fps":)") + c.fps + "}");
    const VideoMetadata probe{c.source, 640, 480, 2.0};
    // The test applies the limit to the settings and passes the result to every builder. The pass
    // builders get kSource, while the matte builder gets this probe, whose rate and length fill
    // the colour layer.
    s.fps = gif_frame_rate(s.fps, probe.fps);
    // The failure label, for example "60 from 30", with the float written by plain_number.
    const std::string name = std::string(c.fps) + " from " + text::plain_number(c.source);
    EXPECT_EQ(value_after(build_palette_pass_args("in", "p.png", s, kSource), "-vf"), c.pass1_filter) << name;
    EXPECT_EQ(value_after(build_gif_pass_args("in", "p.png", "o.gif", s, kSource), "-filter_complex"), c.complex)
        << name;
    auto matte = build_matte_args("in", "o.gif", s, probe);
    // The second input of the matte list is the lavfi colour layer.
    EXPECT_EQ(value_after(matte, "-i", 2), c.colour_source) << name;
    EXPECT_EQ(value_after(matte, "-vframes"), c.frames) << name;
  }
  // A rate the GIF can keep passes through as it is, "original" with its text.
  EXPECT_EQ(gif_frame_rate(FpsValue::original("original"), 25), FpsValue::original("original"));
  // 12.5 is at or below 50, so a 60 fps source does not change it.
  EXPECT_EQ(gif_frame_rate(FpsValue::number(12.5f), 60), FpsValue::number(12.5f));
}

// Width 480 from 1920x1080 gives a height of 1080×480/1920 = 270, and the trim 2..5 gives d=3. The
// colour "#00ff00" becomes "0x00ff00" followed by "00". Frames are 12.5×3 = 37.5, which comes out
// as 38. In the graph, the source is scaled and split; alphaextract and lutyuv raise every
// non-zero alpha to 255 to form mask [m]. The colour layer takes that mask, the resized source is
// overlaid on it, and the result is split to generate and apply the palette inside one graph.
TEST(MatteArgs, WorkedExample) {
  auto s = settings(R"({"resize_enabled":true,"width":480,"start_time":2,"end_time":5,
                        "matte_alpha_color":"#00ff00","max_colors":128,"matte_alpha":true})");
  // The probe's 60 s length is not used, because the trim sets the length to 3.
  EXPECT_EQ(build_matte_args("C:\\v\\a.mov", "C:\\v\\a.gif", s, VideoMetadata{30.0f, 1920, 1080, 60.0}),
            (Args{"-ss", "2", "-t", "3", "-i", "C:\\v\\a.mov", "-f", "lavfi", "-i",
                  "color=0x00ff0000:size=480x270:r=12.5:d=3", "-filter_complex",
                  "[0:v]scale=w=480:h=270,split[resized],alphaextract,lutyuv=y='if(gt(val,0),255,val)'[m];"
                  "[1:v][m]alphamerge[coloralpha];[coloralpha][resized]overlay,split[b],"
                  "palettegen=stats_mode=diff:max_colors=128[p];[b][p]paletteuse=dither=bayer:bayer_scale=3",
                  "-vframes", "38", "-progress", "pipe:2", "-y", "C:\\v\\a.gif"}));
}

// Without a resize the source sides are rounded down to even (1279x719 gives 1278x718). Width 481
// gives 480 and 1080×481/1920 ≈ 270.6, which becomes 270. Height 361 gives 360 and 1920×361/1080 ≈
// 641.8, which becomes 642. A portrait 1080x1920 at width 480 gives 1920×480/1080 ≈ 853.3, which
// becomes 852. With both sizes set, the width is used even when resize_dimension says height.
// Width 1 rounds down to 0, and so does the height.
TEST(MatteArgs, OutputSize) {
  struct Case {
    std::uint32_t w0, h0;
    const char* changes;
    std::uint32_t w, h;
  };
  const Case cases[] = {
      {1920, 1080, "{}", 1920, 1080},
      {1279, 719, "{}", 1278, 718},
      {1920, 1080, R"({"resize_enabled":true,"width":481})", 480, 270},
      {1920, 1080, R"({"resize_enabled":true,"resize_dimension":"height","height":361})", 642, 360},
      {1080, 1920, R"({"resize_enabled":true,"width":480})", 480, 852},
      {1920, 1080, R"({"resize_enabled":true,"width":480,"height":360,"resize_dimension":"height"})", 480, 270},
      {1920, 1080, R"({"resize_enabled":false,"width":480,"height":360})", 1920, 1080},
      {1920, 1080, R"({"resize_enabled":true,"width":1})", 0, 0},
      {0, 0, R"({"resize_enabled":true,"width":480})", 480, 0},  // 0/0 is not a number: saturates to 0
  };
  for (const auto& c : cases) {
    auto v = compute_matte_values(settings(c.changes), VideoMetadata{25.0f, c.w0, c.h0, 10.0});
    EXPECT_EQ(v.width, c.w) << c.changes;
    EXPECT_EQ(v.height, c.h) << c.changes;
  }
}

// A colour must be six hex digits with or without one leading "#", and anything else ("#fff",
// "##00ff00") falls back to ffffff. "original" takes the probed 29.97. video_duration, when given,
// is the length even with a start time (8 s at 12.5 fps gives 100 frames). An end before the start
// gives length -1 and 0 frames. 0.3 − 0.1 in doubles is 0.19999999999999998, and 30 times that
// gives 6 frames.
TEST(MatteArgs, ColourRateLengthAndFrames) {
  struct Case {
    const char* changes;
    const char* colour;
    const char* rate;
    double length;
    std::uint32_t frames;
  };
  const VideoMetadata probe{29.97f, 640, 480, 12.0};
  const Case cases[] = {
      {R"({"matte_alpha_color":null})", "ffffff", "12.5", 12.0, 150},
      {R"({"matte_alpha_color":"#FF8800"})", "FF8800", "12.5", 12.0, 150},
      {R"({"matte_alpha_color":"00ff00"})", "00ff00", "12.5", 12.0, 150},
      {R"({"matte_alpha_color":"#fff"})", "ffffff", "12.5", 12.0, 150},
      {R"({"matte_alpha_color":"##00ff00"})", "ffffff", "12.5", 12.0, 150},
      {R"({"fps":"original","video_duration":10})", "ffffff", "29.97", 10.0, 300},
      {R"({"start_time":2,"video_duration":8})", "ffffff", "12.5", 8.0, 100},
      {R"({"start_time":5,"end_time":4})", "ffffff", "12.5", -1.0, 0},
      {R"({"fps":30,"start_time":0.1,"end_time":0.3})", "ffffff", "30", 0.19999999999999998, 6},
  };
  for (const auto& c : cases) {
    auto v = compute_matte_values(settings(c.changes), probe);
    EXPECT_EQ(v.colour, c.colour) << c.changes;
    EXPECT_EQ(v.rate, c.rate) << c.changes;
    EXPECT_EQ(v.length, c.length) << c.changes;
    EXPECT_EQ(v.frames, c.frames) << c.changes;
  }
  // A start with no end puts only "-ss 2" before "-i", with no "-t".
  auto args = build_matte_args("in", "out", settings(R"({"start_time":2,"video_duration":8})"), probe);
  EXPECT_EQ(Args(args.begin(), args.begin() + 3), (Args{"-ss", "2", "-i"}));
  auto negative = build_matte_args("in", "out", settings(R"({"start_time":5,"end_time":4})"), probe);
  // The negative length is written into the colour layer unchanged as d=-1.
  EXPECT_EQ(value_after(negative, "-i", 2), "color=0xffffff00:size=640x480:r=12.5:d=-1");
  auto better = build_matte_args("in", "out", settings(R"({"use_better_colors":true})"), probe);
  const std::string graph = value_after(better, "-filter_complex");
  // With better colours the matte graph ends with the single-frame statistics mode and paletteuse
  // new=1, like the two-pass GIF.
  EXPECT_TRUE(graph.ends_with(",split[b],palettegen=stats_mode=single[p];[b][p]paletteuse=new=1")) << graph;
}

}  // namespace
}  // namespace vornak
