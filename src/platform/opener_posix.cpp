/*
 * Both overloads start the system opener detached with the target as its one argument. The second
 * attaches an end callback that turns a non-zero exit or a signal into a message carrying the
 * opener's standard error, and hands that message to `failed`.
 */
#include "platform/opener.hpp"

#include "common/text_forms.hpp"
#include "platform/sidecar.hpp"

namespace vornak {
namespace {

// The opener's own words: its standard error's lines, without blank ones, joined by "; ".
std::string opener_words(const std::string& bytes) {
  std::string words, line;
  // Trims spaces, tabs and carriage returns, so "  a \r\n\nb" gives "a; b", and a blank line adds
  // nothing.
  auto flush = [&] {
    auto begin = line.find_first_not_of(" \t\r");
    if (begin != std::string::npos) {
      auto end = line.find_last_not_of(" \t\r");
      if (!words.empty()) words += "; ";
      words += line.substr(begin, end - begin + 1);
    }
    line.clear();
  };
  for (char c : text::utf8_lossy(bytes)) {
    if (c == '\n')
      flush();
    else
      line += c;
  }
  flush();
  return words;
}

}  // namespace

Result<void> open_with_system(const std::string& target, asio::any_io_executor executor) {
  return spawn_detached(system_opener, {target}, std::move(executor));
}

Result<void> open_with_system(const std::string& target, asio::any_io_executor executor, OpenFailure failed) {
  return spawn_detached(
      system_opener, {target}, std::move(executor), [failed = std::move(failed)](const DetachedEnd& end) {
        // Compares the optional exit code with 0, so a run ended by a signal (no code) does not
        // return here.
        if (end.code == 0) return;
        std::string error =
            end.code ? std::string(system_opener) + " exited with status " + std::to_string(*end.code)
                     : std::string(system_opener) + " was ended by signal " + std::to_string(end.signal.value_or(0));
        std::string words = opener_words(end.stderr_bytes);
        if (!words.empty()) error += ": " + words;
        // An empty `failed` drops the message.
        if (failed) failed(error);
      });
}

}  // namespace vornak
