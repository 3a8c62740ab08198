/*
 * Builds the FFmpeg argument lists for the WebM, WebP and MP4 single pass, the two GIF palette
 * passes and the one-pass GIF alpha matte, and computes the values the matte graph needs. Each
 * public builder starts with build_trim_args, adds the source input (with the alpha decoder,
 * except for MP4), then filters and format options, and ends with the progress and overwrite
 * options before its output path. The palette pass, GIF pass and matte graph share rate_and_scale,
 * better_colors and palette_colours, so they read the same settings in the same way.
 */
#include "converter/arguments.hpp"

#include <cmath>
#include <limits>
#include <optional>

#include "common/text_forms.hpp"
#include "converter/trim_scale.hpp"

namespace vornak {
namespace {

// Moves the strings of `more` onto the end of `to`. Taking the vector by value lets callers pass
// brace lists directly.
void append(std::vector<std::string>& to, std::vector<std::string> more) {
  to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// Puts the separator only between items: {"a", "b"} gives "a,b" and an empty list gives "".
std::string join(const std::vector<std::string>& items, const char* separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += separator;
    out += items[i];
  }
  return out;
}

// "fps=12.5" when the rate is a number, then the scale filter of the mode when one applies.
std::vector<std::string> rate_and_scale(const ConversionSettings& s, ScaleMode scale_mode) {
  std::vector<std::string> filters;
  // A text fps adds no fps filter, so the source's own rate is kept. A number uses the plain form:
  // 30 gives "fps=30" and 12.5 gives "fps=12.5".
  if (s.fps.is_number()) filters.push_back("fps=" + text::plain_number(s.fps.number()));
  if (auto scale = build_scale_filter(s, scale_mode)) filters.push_back(*scale);
  return filters;
}

// The source's "-i", after the decoder that reads its alpha channel when FFmpeg's own would drop it.
void append_source(std::vector<std::string>& args, const std::string& input, const VideoMetadata& source) {
  // The decoder goes before "-i" because FFmpeg applies options given before an input to that
  // input.
  if (!source.alpha_decoder.empty()) append(args, {"-c:v", source.alpha_decoder});
  append(args, {"-i", input});
}

void append_output(std::vector<std::string>& args, const std::string& output) {
  // "-progress pipe:2" makes FFmpeg write its progress lines to standard error, and "-y"
  // overwrites an existing output without asking.
  append(args, {"-progress", "pipe:2", "-y", output});
}

// 2500 gives "2500k".
std::string kbps(std::uint32_t value) { return text::plain_number(value) + "k"; }

std::vector<std::string> bitrate_args(std::optional<bool> automatic, const char* crf, std::optional<std::uint32_t> rate,
                                      std::optional<std::uint32_t> max_rate) {
  // An absent flag counts as automatic, and then only the CRF is used and both rates are ignored.
  // For example, automatic false, no rate and a max of 2000 give "-b:v 1000k -maxrate 2000k".
  if (automatic.value_or(true)) return {"-crf", crf};
  std::vector<std::string> args = {"-b:v", kbps(rate.value_or(1000))};
  if (max_rate) append(args, {"-maxrate", kbps(*max_rate)});
  return args;
}

std::vector<std::string> quality_args(VideoFormat format, const ConversionSettings& s) {
  switch (format) {
    // The CRF is 30 for the VP9 encoder and 23 for libx264.
    case VideoFormat::webm: return bitrate_args(s.webm_bitrate_auto, "30", s.webm_bitrate, s.webm_max_bitrate);
    case VideoFormat::mp4: return bitrate_args(s.mp4_bitrate_auto, "23", s.mp4_bitrate, s.mp4_max_bitrate);
    case VideoFormat::webp: {
      std::vector<std::string> args;
      // Lossless mode ignores webp_quality, which otherwise defaults to 80.
      if (s.webp_lossless.value_or(false)) {
        args = {"-lossless", "1"};
      } else {
        args = {"-quality", text::plain_number(s.webp_quality.value_or(80))};
      }
      // "-loop 0" asks the WebP muxer for endless looping; otherwise the count defaults to 1.
      if (s.webp_inf_loop.value_or(true)) {
        append(args, {"-loop", "0"});
      } else {
        append(args, {"-loop", text::plain_number(s.webp_loop_count.value_or(1))});
      }
      return args;
    }
  }
  // Only reached for a value outside the three enumerators, and then no quality options are added.
  return {};
}

std::vector<std::string> codec_args(VideoFormat format) {
  switch (format) {
    case VideoFormat::webm: return {"-c:v", "libvpx-vp9"};
    case VideoFormat::webp: return {"-c:v", "libwebp_anim"};
    // 8-bit 4:2:0 ("High" at most), which every H.264 player decodes; libx264 would keep a 10-bit or
    // 4:4:4 source's format.
    case VideoFormat::mp4: return {"-c:v", "libx264", "-c:a", "aac", "-pix_fmt", "yuv420p"};
  }
  return {};
}

bool better_colors(const ConversionSettings& s) { return s.use_better_colors.value_or(false); }

// The palette's colour count: max_colors up to 256, 256 when larger or absent.
std::uint32_t palette_colours(const ConversionSettings& s) {
  // For example, 64 stays 64, while 300 and an absent value both give 256.
  return s.max_colors && *s.max_colors <= 256 ? *s.max_colors : 256;
}

// Conversion of a float to an unsigned 32-bit value with saturation: not-a-number and negative values
// give 0, values beyond the range the largest value.
template <class F>
std::uint32_t saturate_u32(F value) {
  // Written as !(value > 0) so that not-a-number, which fails every comparison, also gives 0.
  if (!(value > 0)) return 0;
  // 4294967296 is 2^32. Smaller values are truncated by the cast, so 3.9 gives 3.
  if (value >= static_cast<F>(4294967296.0)) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

// The computed side of a resize: requested * (other / same), in 32-bit floats, halves away from zero.
std::uint32_t scaled_side(std::uint32_t requested, std::uint32_t other, std::uint32_t same) {
  // Example: a requested width of 320 on a 1920x1080 source gives ratio 0.5625 and side 180. A
  // requested width of 321 gives 180.5625, which rounds to 181.
  float ratio = static_cast<float>(other) / static_cast<float>(same);
  float side = static_cast<float>(requested) * ratio;
  return saturate_u32(std::round(side));
}

}  // namespace

// The profiles are built once, so the returned references stay valid for the rest of the program.
const FormatProfile& format_profile(VideoFormat format) {
  static const FormatProfile webm{"WebM", ScaleMode::web, "Creating WebM", "WebM conversion completed successfully!"};
  static const FormatProfile webp{"WebP", ScaleMode::web, "Creating WebP", "WebP conversion completed successfully!"};
  static const FormatProfile mp4{"MP4", ScaleMode::h264, "Creating MP4", "MP4 conversion completed successfully!"};
  switch (format) {
    case VideoFormat::webm: return webm;
    case VideoFormat::webp: return webp;
    case VideoFormat::mp4: return mp4;
  }
  return webm;
}

std::vector<std::string> build_conversion_args(VideoFormat format, const std::string& input, const std::string& output,
                                               const ConversionSettings& s, const VideoMetadata& source) {
  // Because they come before "-i", FFmpeg takes the trim arguments as options of that input.
  std::vector<std::string> args = build_trim_args(s);
  // An MP4 cannot hold transparency: its source is decoded as it always was.
  if (format == VideoFormat::mp4) {
    append(args, {"-i", input});
  } else {
    append_source(args, input, source);
  }
  append(args, codec_args(format));
  auto filters = rate_and_scale(s, format_profile(format).scale_mode);
  // libx264 refuses an odd side in 4:2:0. Without a scale filter (which makes both sides even), an
  // odd-sized source loses its last column or row: the picture stays undistorted.
  const bool scaled = build_scale_filter(s, format_profile(format).scale_mode).has_value();
  if (format == VideoFormat::mp4 && !scaled && (source.width % 2 || source.height % 2))
    filters.push_back("crop=trunc(iw/2)*2:trunc(ih/2)*2");
  // All filters go into one comma-separated chain; when there are none, no "-vf" is written.
  if (!filters.empty()) append(args, {"-vf", join(filters, ",")});
  append(args, quality_args(format, s));
  append_output(args, output);
  return args;
}

FpsValue gif_frame_rate(const FpsValue& fps, float source_fps) {
  // Example: a text fps with a 60 fps source gives number 50. A text fps with a 24 fps source
  // stays text, so no fps filter is added later.
  const float rate = fps.is_number() ? fps.number() : source_fps;
  return rate > max_gif_fps ? FpsValue::number(max_gif_fps) : fps;
}

Result<std::string> palette_path_for(const std::string& output, PathStyle style) {
  auto folder = path_parent(output, style);
  if (!folder) return fail("Invalid output path");
  // When the output has no file stem, the palette is named "output_palette.png".
  std::string stem(path_file_stem(output, style).value_or("output"));
  return path_join(*folder, stem + "_palette.png", style);
}

std::vector<std::string> build_palette_pass_args(const std::string& input, const std::string& palette,
                                                 const ConversionSettings& s, const VideoMetadata& source) {
  auto filters = rate_and_scale(s, ScaleMode::gif);
  // In better-colours mode the palette comes from single-frame statistics and "-frames:v 1" limits
  // the palette output to one frame. Otherwise it uses diff statistics with the colour cap.
  filters.push_back(better_colors(s) ? "palettegen=stats_mode=single"
                                     : "palettegen=stats_mode=diff:max_colors=" + std::to_string(palette_colours(s)));
  std::vector<std::string> args = build_trim_args(s);
  append_source(args, input, source);
  // The palette pass writes its own progress and "-y" options instead of calling append_output,
  // because its output is the palette image.
  append(args, {"-vf", join(filters, ","), "-progress", "pipe:2"});
  if (better_colors(s)) append(args, {"-frames:v", "1"});
  append(args, {"-y", palette});
  return args;
}

std::vector<std::string> build_gif_pass_args(const std::string& input, const std::string& palette,
                                             const std::string& output, const ConversionSettings& s,
                                             const VideoMetadata& source) {
  auto chain = rate_and_scale(s, ScaleMode::gif);
  // "new=1" makes paletteuse take a new palette for each frame, pairing with the single-frame
  // statistics of the palette pass.
  std::string use = better_colors(s) ? "paletteuse=new=1" : "paletteuse=dither=bayer:bayer_scale=3";
  // Input 0 is the video and input 1 the palette. With chain "fps=12.5" the graph is
  // "[0:v]fps=12.5[v];[v][1:v]paletteuse=...", and with no chain the two inputs feed paletteuse
  // directly.
  std::string graph = chain.empty() ? "[0:v][1:v]" + use : "[0:v]" + join(chain, ",") + "[v];[v][1:v]" + use;
  std::vector<std::string> args = build_trim_args(s);
  append_source(args, input, source);
  append(args, {"-i", palette, "-filter_complex", graph});
  append_output(args, output);
  return args;
}

MatteValues compute_matte_values(const ConversionSettings& s, const VideoMetadata& source) {
  MatteValues v{};
  const bool resize = s.resize_enabled.value_or(false);
  // A width wins over a height when both are set, and with resize off both are ignored.
  if (resize && s.width) {
    v.width = *s.width;
    v.height = scaled_side(*s.width, source.height, source.width);
  } else if (resize && s.height) {
    v.height = *s.height;
    v.width = scaled_side(*s.height, source.width, source.height);
  } else {
    v.width = source.width;
    v.height = source.height;
  }
  // Clearing the lowest bit rounds each side down to even: 181 becomes 180.
  v.width &= ~1u;
  v.height &= ~1u;

  // "#00ff00" gives "00ff00"; any text that is not six characters after an optional "#" leaves
  // white. The characters are not checked as hex.
  v.colour = "ffffff";
  if (s.matte_alpha_color) {
    std::string_view colour = *s.matte_alpha_color;
    if (!colour.empty() && colour.front() == '#') colour.remove_prefix(1);
    if (colour.size() == 6) v.colour = std::string(colour);
  }

  const float rate = s.fps.is_number() ? s.fps.number() : source.fps;
  v.rate = text::plain_number(rate);

  // Example: start 2.5 and end 7.5 give 5.0, and at rate 12.5 that is ceil(62.5) = 63 frames. An
  // end before the start gives a negative length and 0 frames.
  if (s.start_time && s.end_time) {
    v.length = *s.end_time - *s.start_time;
  } else {
    v.length = s.video_duration.value_or(source.duration);
  }
  v.frames = saturate_u32(std::ceil(static_cast<double>(rate) * v.length));
  return v;
}

std::vector<std::string> build_matte_args(const std::string& input, const std::string& output,
                                          const ConversionSettings& s, const VideoMetadata& source) {
  MatteValues v = compute_matte_values(s, source);
  const std::string w = std::to_string(v.width), h = std::to_string(v.height);
  std::string palette = better_colors(s)
                            ? "palettegen=stats_mode=single[p];[b][p]paletteuse=new=1"
                            : "palettegen=stats_mode=diff:max_colors=" + std::to_string(palette_colours(s)) +
                                  "[p];[b][p]paletteuse=dither=bayer:bayer_scale=3";
  // The scaled clip is split. Its alpha becomes a mask in which any nonzero alpha turns 255, and
  // that mask becomes the alpha of the colour layer. The clip is overlaid on that layer, so
  // semi-transparent pixels blend onto the colour. The result is split once more: one copy feeds
  // palettegen, and [b] feeds paletteuse.
  std::string graph = "[0:v]scale=w=" + w + ":h=" + h +
                      ",split[resized],alphaextract,lutyuv=y='if(gt(val,0),255,val)'[m];[1:v][m]alphamerge[coloralpha];"
                      "[coloralpha][resized]overlay,split[b]," +
                      palette;
  // FFmpeg reads the colour as 0xRRGGBBAA, so the appended "00" starts the layer fully
  // transparent. Example: "color=0xffffff00:size=320x180:r=12.5:d=5".
  std::string colour_source =
      "color=0x" + v.colour + "00:size=" + w + "x" + h + ":r=" + v.rate + ":d=" + text::plain_number(v.length);
  std::vector<std::string> args = build_trim_args(s);
  append_source(args, input, source);
  // "-f lavfi" makes the second input a generated source, and "-vframes" stops the output at the
  // computed frame count.
  append(args, {"-f", "lavfi", "-i", colour_source, "-filter_complex", graph, "-vframes", std::to_string(v.frames)});
  append_output(args, output);
  return args;
}

}  // namespace vornak
