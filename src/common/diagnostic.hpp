#pragma once
// The diagnostic text form of values, as log lines and some error texts embed them:
// Some(500), None, true, -1, 30.0, "C:\\clips", Number(12.5), VideoMetadata { fps: 25.0, ... }.
// Each record type adds its own overload next to its definition.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/text_forms.hpp"

namespace vornak {

inline std::string diagnostic_text(bool b) { return b ? "true" : "false"; }
inline std::string diagnostic_text(std::uint32_t u) { return std::to_string(u); }
inline std::string diagnostic_text(std::uint64_t u) { return std::to_string(u); }
inline std::string diagnostic_text(std::int32_t i) { return std::to_string(i); }
inline std::string diagnostic_text(std::int64_t i) { return std::to_string(i); }
inline std::string diagnostic_text(float f) { return text::debug_number(f); }
inline std::string diagnostic_text(double d) { return text::debug_number(d); }
inline std::string diagnostic_text(std::string_view s) { return text::debug_string(s); }
inline std::string diagnostic_text(const std::string& s) { return text::debug_string(s); }
inline std::string diagnostic_text(const char* s) { return text::debug_string(s); }

template <class T>
std::string diagnostic_text(const std::optional<T>& v) {
  return v ? "Some(" + diagnostic_text(*v) + ")" : "None";
}

// Builds "Name { a: 1, b: None }".
class RecordText {
 public:
  explicit RecordText(std::string_view type_name) : out_(type_name) { out_ += " { "; }
  template <class T>
  RecordText& field(std::string_view name, const T& value) {
    if (!first_) out_ += ", ";
    first_ = false;
    out_ += name;
    out_ += ": ";
    out_ += diagnostic_text(value);
    return *this;
  }
  std::string str() const { return out_ + " }"; }

 private:
  std::string out_;
  bool first_ = true;
};

}  // namespace vornak
