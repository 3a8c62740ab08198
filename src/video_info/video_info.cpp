#include "video_info/video_info.hpp"

#include <array>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "common/diagnostic.hpp"
#include "common/json.hpp"
#include "common/text_forms.hpp"
#include "platform/logging.hpp"

namespace vornak {
namespace {

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// Lines at line feeds; a carriage return right before a line feed goes with it.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

// A size word such as 1920x1080 or 640x360, (trailing non-digits of each side are dropped).
std::optional<std::pair<std::uint32_t, std::uint32_t>> size_of(std::string_view word) {
  if (!contains(word, "x") || contains(word, "[") || word.substr(0, 2) == "0x") return std::nullopt;
  auto pieces = text::split(word, 'x');
  if (pieces.size() != 2) return std::nullopt;
  std::optional<std::uint32_t> sides[2];
  for (int i = 0; i < 2; ++i) {
    std::string_view p = pieces[static_cast<std::size_t>(i)];
    while (!p.empty() && (p.back() < '0' || p.back() > '9')) p.remove_suffix(1);
    sides[i] = text::parse_u32(p);
    if (!sides[i]) return std::nullopt;
  }
  return std::make_pair(*sides[0], *sides[1]);
}

// "HH:MM:SS.xx" in seconds: exactly three parts, each a float as it is (not trimmed).
std::optional<double> clock_seconds(std::string_view clock) {
  auto parts = text::split(clock, ':');
  if (parts.size() != 3) return std::nullopt;
  auto hours = text::parse_f64(parts[0]);
  auto minutes = text::parse_f64(parts[1]);
  auto seconds = text::parse_f64(parts[2]);
  if (!hours || !minutes || !seconds) return std::nullopt;
  return (*minutes * 60.0 + *hours * 3600.0) + *seconds;
}

std::optional<double> duration_of(std::string_view line) {
  constexpr std::string_view key = "Duration: ";
  auto first = line.find(key);
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(first + key.size());
  rest = rest.substr(0, rest.find(key));
  rest = rest.substr(0, rest.find(','));
  return clock_seconds(text::trim_white_space(rest));
}

// The time of one statistics record of the decode ("frame=   75 fps=0.0 ... time=00:00:03.00 ...",
// "size=... time=..." without a video stream). FFmpeg writes "time=N/A" before it has a time, and a
// negative time when it decoded nothing; neither is a length.
std::optional<double> record_time(std::string_view record) {
  while (!record.empty() && record.front() == ' ') record.remove_prefix(1);
  if (!record.starts_with("frame=") && !record.starts_with("size=") && !record.starts_with("Lsize="))
    return std::nullopt;
  constexpr std::string_view key = " time=";
  auto at = record.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view value = record.substr(at + key.size());
  value = value.substr(0, value.find(' '));
  if (value.empty() || value.front() < '0' || value.front() > '9') return std::nullopt;
  return clock_seconds(value);
}

// The last time of the statistics records on a line; the records are separated by carriage returns.
std::optional<double> last_record_time(std::string_view line) {
  std::optional<double> last;
  for (std::string_view record : text::split(line, '\r'))
    if (auto t = record_time(record)) last = t;
  return last;
}

// The angle of a stream's display rotation ("      displaymatrix: rotation of -90.00 degrees").
std::optional<double> rotation_of(std::string_view line) {
  constexpr std::string_view key = "displaymatrix: rotation of ";
  auto at = line.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view value = line.substr(at + key.size());
  return text::parse_f64(value.substr(0, value.find(' ')));
}

// Whether FFmpeg turns the picture by a quarter turn when it decodes it (autorotate): a rotation of
// 90 or 270 degrees either way. Other angles keep the picture's sides.
bool quarter_turn(double degrees) {
  const double turn = std::fmod(std::fabs(degrees), 360.0);
  return std::fabs(turn - 90) < 1 || std::fabs(turn - 270) < 1;
}

// A line that ends the description of a stream: the next stream, the stream mapping, the next
// input or output.
bool ends_stream(std::string_view line) {
  return contains(line, "Stream #") || contains(line, "Stream mapping") || line.starts_with("Input #") ||
         line.starts_with("Output #");
}

// The codec of a stream line: the word after "Video: " ("vp9" in "Video: vp9 (Profile 0), ...").
std::string_view codec_of(std::string_view line) {
  constexpr std::string_view key = "Video: ";
  auto at = line.find(key);
  if (at == std::string_view::npos) return {};
  std::string_view codec = line.substr(at + key.size());
  return codec.substr(0, codec.find_first_of(" ,"));
}

// A stream tag that says the stream has an alpha channel ("      alpha_mode      : 1"), which
// WebM keeps beside the VP8 or VP9 picture and FFmpeg's own decoders drop.
bool alpha_mode_on(std::string_view line) {
  auto words = text::split_white_space(line);
  return words.size() == 3 && words[0] == "alpha_mode" && words[1] == ":" && words[2] == "1";
}

// The decoder that reads a stream's alpha channel, for the codecs whose alpha FFmpeg's own drop.
std::string alpha_decoder_for(std::string_view codec) {
  if (codec == "vp9") return "libvpx-vp9";
  if (codec == "vp8") return "libvpx";
  return {};
}

void debug(const std::string& message) { log::debug(log::video_info, message); }

}  // namespace

Result<VideoMetadata> parse_ffmpeg_output(std::string_view output) {
  std::optional<float> fps;
  std::optional<std::uint32_t> width, height;
  std::optional<double> duration;
  std::optional<double> decoded;   // the decode's last reported time
  std::optional<double> rotation;  // the display rotation of the stream the size is from
  bool in_sized_stream = false;    // on the lines that describe that stream
  std::string_view sized_codec;    // and its codec
  bool alpha = false;              // it has an alpha channel
  const bool debugging = log::enabled(log::Level::debug);

  for (std::string_view line : lines_of(output)) {
    if (in_sized_stream && ends_stream(line)) in_sized_stream = false;
    if (in_sized_stream && !rotation) rotation = rotation_of(line);
    if (in_sized_stream && alpha_mode_on(line)) alpha = true;
    if (contains(line, "Video:") && contains(line, "fps")) {
      if (debugging) debug("Found video stream line: " + std::string(line));
      auto words = text::split_white_space(line);
      if (!width) {
        for (std::string_view word : words) {
          auto size = size_of(word);
          if (!size) continue;
          width = size->first;
          height = size->second;
          in_sized_stream = true;
          sized_codec = codec_of(line);
          if (debugging) {
            auto wh = std::to_string(*width) + "x" + std::to_string(*height);
            debug("Extracted resolution: " + wh + " from part: '" + std::string(word) + "'");
            debug("Extracted resolution: " + wh);
          }
          break;
        }
      }
      if (!fps) {
        for (std::size_t i = 0; i + 1 < words.size(); ++i) {
          if (words[i + 1].substr(0, 3) != "fps") continue;
          if (auto rate = text::parse_f32(words[i])) {
            fps = rate;
            if (debugging) debug("Extracted FPS: " + text::plain_number(*fps));
            break;
          }
        }
      }
    }
    if (contains(line, "Duration:")) {
      if (auto d = duration_of(line)) {
        duration = d;
        if (debugging) debug("Extracted duration: " + text::plain_number(*duration) + " seconds");
      }
    }
    if (auto t = last_record_time(line)) decoded = t;
  }
  // The size as shown: FFmpeg turns a picture with a display rotation upright when it decodes it,
  // and a phone's portrait clip is a landscape picture turned by a quarter.
  if (width && rotation && quarter_turn(*rotation)) {
    std::swap(*width, *height);
    if (debugging) {
      debug("Display rotation of " + text::plain_number(*rotation) + " degrees: size as shown " +
            std::to_string(*width) + "x" + std::to_string(*height));
    }
  }
  // A file written as a stream (a browser's recorder, a live capture) stores no length: FFmpeg
  // prints "Duration: N/A", and the length is as far as the decode got.
  if (!duration && decoded) {
    duration = decoded;
    if (debugging) debug("No stored duration; using the decoded length: " + text::plain_number(*duration) + " seconds");
  }

  const std::string found = "fps=" + diagnostic_text(fps) + ", width=" + diagnostic_text(width) +
                            ", height=" + diagnostic_text(height) + ", duration=" + diagnostic_text(duration);
  if (debugging) debug("Final metadata values: " + found);
  if (fps && width && height && duration) {
    log::info(log::video_info, "Successfully created VideoMetadata: fps=" + text::plain_number(*fps) +
                                   ", width=" + std::to_string(*width) + ", height=" + std::to_string(*height) +
                                   ", duration=" + text::plain_number(*duration));
    VideoMetadata metadata{*fps, *width, *height, *duration};
    if (alpha) metadata.alpha_decoder = alpha_decoder_for(sized_codec);
    if (debugging && !metadata.alpha_decoder.empty()) debug("Alpha channel, read by " + metadata.alpha_decoder);
    return metadata;
  }
  std::string error = "Failed to extract complete video metadata. Found: " + found;
  log::error(log::video_info, "Metadata extraction failed: " + error);
  return fail(std::move(error));
}

Task<Result<VideoMetadata>> get_video_metadata(const AppHandle& app, std::string input_path) {
  log::info(log::video_info, "Extracting video metadata from: " + input_path);
  auto command = app.sidecar("ffmpeg");
  if (!command) co_return fail("Failed to get FFmpeg sidecar: " + command.error());
  command->arg("-i").arg(input_path).arg("-f").arg("null").arg("-");
  auto output = co_await command->output();
  if (!output) co_return fail("Failed to run FFmpeg sidecar for metadata extraction: " + output.error());
  std::string text = text::utf8_lossy(output->stderr_bytes);
  log::debug(log::video_info, "FFmpeg metadata output:");
  log::debug(log::video_info, text);
  co_return parse_ffmpeg_output(text);
}

namespace {

const std::array<json::Field<VideoMetadata>, 4>& metadata_fields() {
  using M = VideoMetadata;
  static const std::array<json::Field<M>, 4> fields = {
      json::field("fps", &M::fps),
      json::field("width", &M::width),
      json::field("height", &M::height),
      json::field("duration", &M::duration),
  };
  return fields;
}

}  // namespace

std::string serialize_video_metadata(const VideoMetadata& metadata) {
  return json::record_text(metadata, metadata_fields());
}

std::string diagnostic_text(const VideoMetadata& metadata) {
  return json::record_diagnostic("VideoMetadata", metadata, metadata_fields());
}

}  // namespace vornak
