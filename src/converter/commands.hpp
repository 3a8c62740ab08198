#pragma once
// The conversion commands. Each probes its input, builds FFmpeg's argument list, runs FFmpeg through
// the runner (which sends the progress events) and gives a ConversionResult or an error text.
//
// A conversion that fails, also one ended by the runtime's shutdown, leaves no file that its FFmpeg
// passes created or wrote to; an existing file that FFmpeg did not touch stays as it was. A pass that
// FFmpeg ends well but whose file is not there afterwards fails with "{step} failed: the output file
// {path} was not written". The lossy pass is the exception: when the optimiser fails, the GIF that
// FFmpeg wrote stays.

#include <string>

#include "common/result.hpp"
#include "converter/conversion_settings.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime.hpp"
#include "video_info/video_info.hpp"

namespace vornak {

Task<Result<ConversionResult>> convert_to_webm(const AppHandle& app, std::string input, std::string output,
                                               ConversionSettings settings);
Task<Result<ConversionResult>> convert_to_webp(const AppHandle& app, std::string input, std::string output,
                                               ConversionSettings settings);
Task<Result<ConversionResult>> convert_to_mp4(const AppHandle& app, std::string input, std::string output,
                                              ConversionSettings settings);

// Probes, then takes the alpha-matte path when `matte_alpha` is true, the palette path otherwise.
// Both paths make the GIF at no more than max_gif_fps (see gif_frame_rate).
Task<Result<ConversionResult>> convert_to_gif(const AppHandle& app, std::string input, std::string output,
                                              ConversionSettings settings);
// Two passes: a palette image beside the output, then the GIF with that palette; the palette is
// deleted after the second pass, whether it succeeded or not. Then the optional lossy pass.
Task<Result<ConversionResult>> convert_to_gif_standard(const AppHandle& app, std::string input, std::string output,
                                                       ConversionSettings settings, VideoMetadata metadata);
// One pass that lays the clip over a plain colour layer and builds its palette in the same graph.
Task<Result<ConversionResult>> convert_to_gif_with_matte(const AppHandle& app, std::string input, std::string output,
                                                         ConversionSettings settings, VideoMetadata metadata);

}  // namespace vornak
