#pragma once
// The process's resource limits, for the executables' entries.

#include <cstddef>

#include "common/result.hpp"

namespace vornak {

// Raises the soft limit of open files to the hard limit, so that many files, pipes and sockets can
// be open at once. Call it early at start-up. Child programs get the soft limit the process started
// with back (programs that still use select() break above 1024 descriptors). Fails with the
// system's text when the limit cannot be read or set; the process then goes on with it unchanged.
Result<void> raise_open_file_limit();

// The soft limit of open files that child programs get: the one the process started with, or 0
// when raise_open_file_limit() has not changed it.
unsigned long long open_file_limit_for_children();

// Whether `bytes` more of address space can be had now, within the process's address-space limit:
// they are reserved (no memory is used) and given back at once. Fails with the system's text
// ("Cannot allocate memory (os error 12)") when they cannot.
Result<void> check_address_space(std::size_t bytes);

}  // namespace vornak
