/*
 * Fills buffers from getrandom until every byte has arrived, and encodes them as hexadecimal.
 */
#include "platform/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <vector>

#include "platform/os_error.hpp"

namespace vornak {

Result<void> random_bytes(unsigned char* data, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    // getrandom may return fewer bytes than asked, so the loop resumes at the offset already
    // filled. A signal (EINTR) retries.
    ssize_t n = ::getrandom(data + got, size - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    got += static_cast<std::size_t>(n);
  }
  return {};
}

Result<std::string> random_hex(std::size_t size) {
  std::vector<unsigned char> bytes(size);
  if (auto r = random_bytes(bytes.data(), bytes.size()); !r) return std::move(r).take_error();
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (unsigned char b : bytes) {
    // High nibble first: the byte 0xa3 gives "a3". A size of 0 gives an empty string.
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace vornak
