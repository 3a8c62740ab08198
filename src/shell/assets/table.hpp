#pragma once
// The build-generated table (tools/embed_assets.cpp writes its definitions). Private to this
// folder: everything else reads the table through assets.hpp.

#include "shell/assets/assets.hpp"

namespace vornak::shell::assets::detail {

std::span<const EmbeddedFile> table_files();     // sorted by key
std::span<const CspHash> table_script_hashes();  // one per script file, in key order
WindowIcon table_window_icon();

// Decodes one whole Brotli stream; absent when it is damaged, truncated or followed by more bytes.
// `size_hint` is the expected size (the buffer grows past it when needed).
std::optional<std::string> decompress(std::span<const std::uint8_t> compressed, std::size_t size_hint);

}  // namespace vornak::shell::assets::detail
