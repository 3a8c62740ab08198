#pragma once
// What the machine offers the window for drawing.

#include <filesystem>

namespace vornak {

// Whether the window's web view can draw with a GPU: one of the DRM render nodes in `devices`
// (renderD128, ...) opens for reading and writing, and LIBGL_ALWAYS_SOFTWARE does not ask for
// software drawing. Without one, Mesa draws everything on the processor.
bool gpu_drawing_available(const std::filesystem::path& devices = "/dev/dri");

}  // namespace vornak
