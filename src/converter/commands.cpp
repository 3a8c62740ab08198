#include "converter/commands.hpp"

#include <filesystem>

#include "converter/arguments.hpp"
#include "converter/compression.hpp"
#include "ffmpeg_utils/runner.hpp"
#include "platform/logging.hpp"

namespace vornak {
namespace {

const std::string kGifDone = "GIF conversion completed successfully!";

Task<Result<ConversionResult>> convert_single_pass(const AppHandle& app, VideoFormat format, std::string input,
                                                   std::string output, ConversionSettings settings) {
  const FormatProfile& profile = format_profile(format);
  log::info(log::converter, "Converting " + input + " to " + profile.word +
                                " with settings: " + diagnostic_text(settings));
  auto metadata = co_await get_video_metadata(app, input);
  if (!metadata) co_return fail("Failed to get video metadata: " + metadata.error());

  auto args = build_conversion_args(format, input, output, settings);
  std::string step = profile.step;
  std::optional<double> duration = metadata->duration;
  auto run = co_await run_ffmpeg_with_progress(app, std::move(args), step, duration, only_pass);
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
  auto first = build_palette_pass_args(input, *palette, settings);
  std::string palette_step = "Generating palette";
  auto pass1 = co_await run_ffmpeg_with_progress(app, std::move(first), palette_step, duration, palette_pass);
  if (!pass1) co_return std::move(pass1).take_error();

  auto second = build_gif_pass_args(input, *palette, output, settings);
  std::string gif_step = "Creating GIF";
  auto pass2 = co_await run_ffmpeg_with_progress(app, std::move(second), gif_step, duration, gif_pass);
  if (!pass2) co_return std::move(pass2).take_error();

  std::error_code ignored;
  std::filesystem::remove(*palette, ignored);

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
  auto run = co_await run_ffmpeg_with_progress(app, std::move(args), step, duration, only_pass);
  if (!run) co_return std::move(run).take_error();

  auto lossy = co_await lossy_pass(app, output, settings);
  if (!lossy) co_return std::move(lossy).take_error();
  co_return ConversionResult{true, kGifDone, output};
}

}  // namespace vornak
