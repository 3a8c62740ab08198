#pragma once
// Random bytes from the system, for secrets (the file server's address secret, the page's
// document key).

#include <cstddef>
#include <string>

#include "common/result.hpp"

namespace vornak {

// Fills `size` bytes at `data` from the system's random source (getrandom), waiting until it is
// ready. Errors are the system's texts.
Result<void> random_bytes(unsigned char* data, std::size_t size);

// `size` random bytes as lower-case hexadecimal digits (two per byte).
Result<std::string> random_hex(std::size_t size);

}  // namespace vornak
