#include "converter/commands.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "converter/arguments.hpp"
#include "converter/compression.hpp"
#include "ffmpeg_utils/runner.hpp"
#include "platform/logging.hpp"

namespace vornak {
namespace {

const std::string kGifDone = "GIF conversion completed successfully!";

// What a file was like before an FFmpeg pass, to tell afterwards whether the pass created or
// changed it. A pass with "-y" empties an existing file when it opens it, which changes its
// modification time and, but for an empty file, its size.
struct FileMark {
  enum class Kind { absent, regular, other } kind = Kind::absent;  // other: a folder, a device, unreadable
  std::uintmax_t size = 0;
  std::filesystem::file_time_type modified{};

  bool operator==(const FileMark&) const = default;
};

FileMark mark_of(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (status.type() == fs::file_type::not_found) return {};
  if (ec || !fs::is_regular_file(status)) return {FileMark::Kind::other};
  FileMark mark{FileMark::Kind::regular, fs::file_size(path, ec), {}};
  if (!ec) mark.modified = fs::last_write_time(path, ec);
  return ec ? FileMark{FileMark::Kind::other} : mark;
}

// After a failed pass: removes the file when the pass created it or wrote to it, so that no partial
// output is left under its final name. A file the pass did not touch, and anything that is not a
// regular file, stays as it was.
void remove_if_written(const std::string& path, const FileMark& before) {
  const FileMark now = mark_of(path);
  if (now.kind != FileMark::Kind::regular || before.kind == FileMark::Kind::other || now == before) return;
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// Runs one FFmpeg pass that writes the file `written`. When the pass fails (also when the runtime's
// shutdown ends FFmpeg), what it wrote is removed. A pass that ends well without leaving the file
// (its folder was deleted while FFmpeg wrote, say) fails.
Task<Result<void>> run_writing_pass(const AppHandle& app, std::vector<std::string> args, std::string step,
                                    std::optional<double> duration, PassPosition position, std::string written) {
  const FileMark before = mark_of(written);
  auto run = co_await run_ffmpeg_with_progress(app, std::move(args), step, duration, position);
  if (!run) {
    remove_if_written(written, before);
    co_return std::move(run);
  }
  if (mark_of(written).kind == FileMark::Kind::absent)
    co_return fail(step + " failed: the output file " + written + " was not written");
  co_return std::move(run);
}

Task<Result<ConversionResult>> convert_single_pass(const AppHandle& app, VideoFormat format, std::string input,
                                                   std::string output, ConversionSettings settings) {
  const FormatProfile& profile = format_profile(format);
  log::info(log::converter,
            "Converting " + input + " to " + profile.word + " with settings: " + diagnostic_text(settings));
  auto metadata = co_await get_video_metadata(app, input);
  if (!metadata) co_return fail("Failed to get video metadata: " + metadata.error());

  auto args = build_conversion_args(format, input, output, settings, *metadata);
  std::string step = profile.step;
  std::optional<double> duration = metadata->duration;
  auto run = co_await run_writing_pass(app, std::move(args), step, duration, only_pass, output);
  if (!run) co_return std::move(run).take_error();
  co_return ConversionResult{true, profile.message, output};
}

// The lossy pass both GIF paths end with, unless compression is absent or "none".
Task<Result<void>> lossy_pass(const AppHandle& app, const std::string& output, const ConversionSettings& settings) {
  if (!settings.compression || *settings.compression == "none") co_return Result<void>{};
  std::string path = output;
  std::string level = *settings.compression;
  co_return co_await apply_gif_compression(app, path, level);
}

}  // namespace

Task<Result<ConversionResult>> convert_to_webm(const AppHandle& app, std::string input, std::string output,
                                               ConversionSettings settings) {
  return convert_single_pass(app, VideoFormat::webm, std::move(input), std::move(output), std::move(settings));
}

Task<Result<ConversionResult>> convert_to_webp(const AppHandle& app, std::string input, std::string output,
                                               ConversionSettings settings) {
  return convert_single_pass(app, VideoFormat::webp, std::move(input), std::move(output), std::move(settings));
}

Task<Result<ConversionResult>> convert_to_mp4(const AppHandle& app, std::string input, std::string output,
                                              ConversionSettings settings) {
  return convert_single_pass(app, VideoFormat::mp4, std::move(input), std::move(output), std::move(settings));
}

Task<Result<ConversionResult>> convert_to_gif(const AppHandle& app, std::string input, std::string output,
                                              ConversionSettings settings) {
  log::info(log::converter, "Converting " + input + " to GIF with settings: " + diagnostic_text(settings));
  log::info(log::converter, "Extracting video metadata for progress calculation...");
  auto metadata = co_await get_video_metadata(app, input);
  if (!metadata) co_return fail("Failed to get video metadata: " + metadata.error());
  log::debug(log::converter, "Video metadata: " + diagnostic_text(*metadata));
  log::debug(log::converter, "Metadata extracted successfully: " + diagnostic_text(*metadata));

  const bool matte = settings.matte_alpha.value_or(false);
  log::info(log::converter, std::string("Matte alpha enabled: ") + (matte ? "true" : "false"));
  VideoMetadata probed = *metadata;
  if (matte) {
    log::info(log::converter, "Starting matte alpha conversion...");
    co_return co_await convert_to_gif_with_matte(app, std::move(input), std::move(output), std::move(settings), probed);
  }
  log::info(log::converter, "Starting standard GIF conversion...");
  co_return co_await convert_to_gif_standard(app, std::move(input), std::move(output), std::move(settings), probed);
}

Task<Result<ConversionResult>> convert_to_gif_standard(const AppHandle& app, std::string input, std::string output,
                                                       ConversionSettings settings, VideoMetadata metadata) {
  log::info(log::converter, "convert_to_gif_standard called with input: " + input + ", output: " + output);
  auto palette = palette_path_for(output);
  if (!palette) co_return std::move(palette).take_error();
  settings.fps = gif_frame_rate(settings.fps, metadata.fps);

  std::optional<double> duration = metadata.duration;
  auto first = build_palette_pass_args(input, *palette, settings, metadata);
  std::string palette_step = "Generating palette";
  auto pass1 = co_await run_writing_pass(app, std::move(first), palette_step, duration, palette_pass, *palette);
  if (!pass1) co_return std::move(pass1).take_error();

  auto second = build_gif_pass_args(input, *palette, output, settings, metadata);
  std::string gif_step = "Creating GIF";
  auto pass2 = co_await run_writing_pass(app, std::move(second), gif_step, duration, gif_pass, output);
  // The palette is pass 1's own file: it goes whether pass 2 succeeded or not.
  std::error_code ignored;
  std::filesystem::remove(*palette, ignored);
  if (!pass2) co_return std::move(pass2).take_error();

  auto lossy = co_await lossy_pass(app, output, settings);
  if (!lossy) co_return std::move(lossy).take_error();
  co_return ConversionResult{true, kGifDone, output};
}

Task<Result<ConversionResult>> convert_to_gif_with_matte(const AppHandle& app, std::string input, std::string output,
                                                         ConversionSettings settings, VideoMetadata metadata) {
  settings.fps = gif_frame_rate(settings.fps, metadata.fps);
  auto args = build_matte_args(input, output, settings, metadata);
  std::string step = "Creating GIF with alpha matte";
  std::optional<double> duration = metadata.duration;
  auto run = co_await run_writing_pass(app, std::move(args), step, duration, only_pass, output);
  if (!run) co_return std::move(run).take_error();

  auto lossy = co_await lossy_pass(app, output, settings);
  if (!lossy) co_return std::move(lossy).take_error();
  co_return ConversionResult{true, kGifDone, output};
}

}  // namespace vornak
