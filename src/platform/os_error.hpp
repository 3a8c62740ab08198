#pragma once
// The system's text for an error number, as every module reports it.

#include <string>

namespace vornak {

// "No such file or directory (os error 2)".
std::string os_error_text(int error_number);

}  // namespace vornak
