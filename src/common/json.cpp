/*
 * Reads JSON text into Value trees through the JSON library's SAX interface, and writes Values and
 * scalars back as compact or pretty text. parse drives sax_parse with a TrackingIterator whose
 * furthest position TreeBuilder reads to stamp each value's end offset; error texts later turn
 * that offset into a line and column. TreeBuilder keeps pointers to the open containers, sorts and
 * dedupes objects in argument mode, and only counts nesting past max_depth when skipping. Writer
 * records per open container whether it has an item yet, which decides commas and indentation.
 * Source and the read_* helpers build the error texts of the record readers.
 */
#include "common/json.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <nlohmann/json.hpp>

#include "common/text_forms.hpp"

namespace vornak::json {

// Scans in stored order, so in a document with a repeated key the first member is found; in
// argument mode the keys are already unique.
const Value* Value::find(std::string_view key) const {
  if (kind() != Kind::object) return nullptr;
  for (const Member& m : as_object())
    if (m.key == key) return &m.value;
  return nullptr;
}

namespace {

// A char iterator that records how far the parser has read, so that values know where they end.
class TrackingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackingIterator() = default;
  TrackingIterator(const char* p, const char** furthest) : p_(p), furthest_(furthest) {}
  reference operator*() const { return *p_; }
  TrackingIterator& operator++() {
    ++p_;
    // The end iterator has a null furthest and never moves; only the reading iterator and its
    // copies raise the shared high-water mark.
    if (furthest_ && p_ > *furthest_) *furthest_ = p_;
    return *this;
  }
  TrackingIterator operator++(int) {
    auto copy = *this;
    ++*this;
    return copy;
  }
  bool operator==(const TrackingIterator& o) const { return p_ == o.p_; }

 private:
  const char* p_ = nullptr;
  const char** furthest_ = nullptr;
};

// Builds a Value tree from the parser's events.
// The JSON library's message without its own tags:
//   "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing
//   value - invalid literal; last read: 'x'" -> "syntax error while parsing value - invalid literal"
//   "[json.exception.out_of_range.406] number overflow parsing '1e999'" -> "number overflow parsing '1e999'"
// The echo of the last bytes read ("; last read: '...'") is dropped: it can be long and need not be
// valid UTF-8.
std::string plain_message(std::string what) {
  if (what.rfind("[json.exception.", 0) == 0) {
    auto tag_end = what.find("] ");
    if (tag_end != std::string::npos) what.erase(0, tag_end + 2);
  }
  // Only parse errors carry the "parse error at line ..., column ...: " prefix; a message such as
  // "number overflow parsing '1e999'" passes through this step unchanged.
  if (what.rfind("parse error", 0) == 0) {
    auto colon = what.find(": ");
    if (colon != std::string::npos) what.erase(0, colon + 2);
  }
  auto echo = what.find("; last read: ");
  if (echo != std::string::npos) what.resize(echo);
  return what;
}

// Each callback returns false to stop the parse, leaving the message and byte offset in error_ and
// error_offset_ for parse. stack_ holds pointers into the parents' item vectors (the first may be
// root_). These stay valid because adds go only to the top container, so a parent's vector never
// grows while a child is still open.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  TreeBuilder(const char* begin, const char** furthest, bool argument_mode, DeepValues deep)
      : begin_(begin), furthest_(furthest), argument_mode_(argument_mode), deep_(deep) {}

  // Inside a container that is too deep to keep, every event only moves the skipped depth.
  bool null() override { return skipping_ || add(Value::null()); }
  bool boolean(bool b) override { return skipping_ || add(Value::boolean(b)); }
  bool number_integer(number_integer_t i) override {
    if (skipping_) return true;
    // Only "-0" reaches here as zero (a plain 0 is unsigned); it is a floating-point number.
    return add_number(i == 0 ? Value::floating(-0.0) : Value::negative_integer(i));
  }
  bool number_unsigned(number_unsigned_t u) override { return skipping_ || add_number(Value::unsigned_integer(u)); }
  bool number_float(number_float_t d, const string_t&) override {
    if (skipping_) return true;
    // A literal too large for a double arrives as infinity; it is refused rather than stored.
    if (!std::isfinite(d)) return refuse("number out of range");
    return add_number(Value::floating(d));
  }
  bool string(string_t& s) override { return skipping_ || add(Value::string(std::move(s))); }
  bool binary(binary_t&) override { return refuse("unexpected binary value"); }
  bool start_object(std::size_t) override { return open(Value::object({})); }
  // The key waits here until the next add() moves it into the member; keys inside a skipped
  // container are dropped.
  bool key(string_t& k) override {
    if (!skipping_) pending_key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Value::array({})); }
  bool end_array() override { return close(); }
  // The offset is taken one byte back, clamped at 0; for example, position 5 on the first line
  // gives offset 4, which position_suffix shows as column 5.
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
    error_ = message_of(ex);
    error_offset_ = position > 0 ? position - 1 : 0;
    return false;
  }

  // True only once a whole root value has been added and every container is closed again; parse
  // treats anything else as failure.
  bool done() const { return has_root_ && stack_.empty(); }
  Value take_root() { return std::move(root_); }
  const std::optional<std::string>& error() const { return error_; }
  std::size_t error_offset() const { return error_offset_; }

 private:
  static std::string message_of(const nlohmann::detail::exception& ex) { return plain_message(ex.what()); }

  std::size_t offset() const { return static_cast<std::size_t>(*furthest_ - begin_); }

  bool refuse(std::string message) {
    error_ = std::move(message);
    error_offset_ = offset();
    return false;
  }

  // The parser reads one character past a number to find its end; that character is not the number's.
  bool add_number(Value v) {
    std::size_t end = offset();
    // Example: for "[12]" the parser has already read "]" when 12 arrives, so offset is 4; "]" is
    // no number character, so the end becomes 3. At the very end of the text no extra byte exists,
    // and the offset is kept.
    if (end > 0 && std::string_view("0123456789.eE+-").find(begin_[end - 1]) == std::string_view::npos) --end;
    return add(std::move(v), end);
  }

  bool add(Value v) { return add(std::move(v), offset()); }

  // With no container open the value becomes the root; otherwise it is appended to the top
  // container, under pending_key_ when that is an object.
  bool add(Value v, std::size_t end) {
    v.end_offset = end;
    if (stack_.empty()) {
      root_ = std::move(v);
      has_root_ = true;
      return true;
    }
    Value& top = *stack_.back();
    if (top.kind() == Value::Kind::array) {
      top.as_array().push_back(std::move(v));
    } else {
      top.as_object().push_back(Member{std::move(pending_key_), std::move(v)});
    }
    return true;
  }

  Value& last_added() {
    if (stack_.empty()) return root_;
    Value& top = *stack_.back();
    return top.kind() == Value::Kind::array ? top.as_array().back() : top.as_object().back().value;
  }

  bool open(Value v) {
    if (skipping_) {
      ++skipping_;
      return true;
    }
    // With max_depth 128, the 129th nested bracket lands here. In refuse mode the whole parse
    // stops. In skip mode an empty container marked too_deep is stored, and skipping_ starts at 1
    // so that nested events only count.
    if (stack_.size() >= max_depth) {
      if (deep_ == DeepValues::refuse) return refuse("recursion limit exceeded");
      // Only a count of the open containers is kept from here to the matching close.
      v.too_deep = true;
      add(std::move(v));
      // This points into the parent's vector; the parent gets no other item until the skipped
      // container closes, so the pointer holds.
      skipped_ = &last_added();
      skipping_ = 1;
      return true;
    }
    add(std::move(v));
    stack_.push_back(&last_added());
    return true;
  }

  bool close() {
    if (skipping_) {
      // When the count falls back to 0, the outermost skipped container has closed. Its end offset
      // is set, and normal building resumes with the next event.
      if (--skipping_ == 0) skipped_->end_offset = offset();
      return true;
    }
    Value* v = stack_.back();
    stack_.pop_back();
    v->end_offset = offset();
    if (argument_mode_ && v->kind() == Value::Kind::object) {
      // Ascending byte order of the keys; of a repeated key the last value counts.
      auto& members = v->as_object();
      // A stable sort keeps equal keys in written order, so the last of each run was written last,
      // and only that one is kept; {"b":1,"a":2,"b":3} becomes a:2, b:3.
      std::stable_sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
      Value::Object unique;
      unique.reserve(members.size());
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
        unique.push_back(std::move(members[i]));
      }
      members = std::move(unique);
    }
    return true;
  }

  const char* begin_;
  const char** furthest_;
  bool argument_mode_;
  DeepValues deep_;
  std::size_t skipping_ = 0;  // open containers inside the one that is too deep to keep
  Value* skipped_ = nullptr;  // that container's place in the tree
  Value root_;
  bool has_root_ = false;
  std::vector<Value*> stack_;
  std::string pending_key_;
  std::optional<std::string> error_;
  std::size_t error_offset_ = 0;
};

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

Result<Value> parse(std::string_view text, bool argument_mode, DeepValues deep) {
  // Argument texts get bare error messages; documents get " at line L column C" added to every
  // failure.
  const bool with_position = !argument_mode;
  auto failure = [&](std::string message, std::size_t offset) {
    if (with_position) message += position_suffix(text, offset);
    return fail(std::move(message));
  };
  // The parser would skip a byte-order mark; JSON text must not begin with one.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return failure("expected value", 0);
  const char* begin = text.data();
  const char* furthest = begin;
  TreeBuilder builder(begin, &furthest, argument_mode, deep);
  TrackingIterator first(begin, &furthest), last(begin + text.size(), nullptr);
  bool ok = false;
  try {
    // The parse is not strict, so the parser stops after the first value; the trailing check below
    // refuses what follows and gives its position.
    ok = nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json, false);
  } catch (const std::exception& ex) {
    // Any exception escaping the parser becomes a failure at the furthest byte read, with the
    // library's tags stripped.
    return failure(plain_message(ex.what()), static_cast<std::size_t>(furthest - begin));
  }
  if (!ok || !builder.done()) {
    if (builder.error()) return failure(*builder.error(), builder.error_offset());
    return failure("EOF while parsing a value", text.size());
  }
  // Non-strict parsing stops after the first value; only white space may follow it.
  std::size_t end = static_cast<std::size_t>(furthest - begin);
  Value root = builder.take_root();
  std::size_t rest = std::min(root.end_offset, end);
  for (std::size_t i = rest; i < text.size(); ++i) {
    if (!is_json_space(text[i])) return failure("trailing characters", i);
  }
  return root;
}

}  // namespace

Result<Value> parse_argument(std::string_view text) { return parse(text, true, DeepValues::refuse); }
Result<Value> parse_document(std::string_view text, DeepValues deep) { return parse(text, false, deep); }

std::string position_suffix(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  std::size_t column = offset - line_start + 1;
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// ---- Writer ----

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          static const char hex[] = "0123456789abcdef";
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

void Writer::newline_indent() {
  out_ += '\n';
  out_.append(has_items_.size() * 2, ' ');
}

// After a key the value needs no separator, and at top level nothing precedes it. Otherwise every
// item but the first gets a comma and, in pretty form, a new indented line: compact [1,2] gets a
// comma only before 2.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_items_.empty()) return;
  if (has_items_.back()) out_ += ',';
  has_items_.back() = true;
  if (pretty_) newline_indent();
}

Writer& Writer::begin_object() {
  before_value();
  out_ += '{';
  has_items_.push_back(false);
  return *this;
}

Writer& Writer::close(char bracket) {
  bool items = has_items_.back();
  has_items_.pop_back();
  // The container is popped before indenting, so its closing bracket lines up with its parent's
  // depth; an empty container closes on its own line as {} or [].
  if (pretty_ && items) newline_indent();
  out_ += bracket;
  return *this;
}

Writer& Writer::end_object() { return close('}'); }

Writer& Writer::begin_array() {
  before_value();
  out_ += '[';
  has_items_.push_back(false);
  return *this;
}

Writer& Writer::end_array() { return close(']'); }

// The key goes through before_value, so it takes the comma; after_key_ then stops its value from
// adding another.
Writer& Writer::key(std::string_view name) {
  before_value();
  out_ += quote(name);
  out_ += pretty_ ? ": " : ":";
  after_key_ = true;
  return *this;
}

// Appended unchanged, so the text must be one complete JSON value for the output to stay valid.
Writer& Writer::raw(std::string_view json_text) {
  before_value();
  out_ += json_text;
  return *this;
}

Writer& Writer::null() { return raw("null"); }
Writer& Writer::boolean(bool b) { return raw(b ? "true" : "false"); }
Writer& Writer::number(std::uint64_t u) { return raw(std::to_string(u)); }
Writer& Writer::number(std::int64_t i) { return raw(std::to_string(i)); }
Writer& Writer::number(float f) { return raw(text::json_number(f)); }
Writer& Writer::number(double d) { return raw(text::json_number(d)); }
Writer& Writer::string(std::string_view s) { return raw(quote(s)); }

// Recurses once per nesting level. Members are written in stored order, which is sorted in
// argument mode, and a container marked too_deep holds no items, so it is written as [] or {}.
Writer& Writer::value(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::null: return null();
    case Value::Kind::boolean: return boolean(v.as_bool());
    case Value::Kind::unsigned_integer: return number(v.as_unsigned());
    case Value::Kind::negative_integer: return number(v.as_negative());
    case Value::Kind::floating: return number(v.as_float());
    case Value::Kind::string: return string(v.as_string());
    case Value::Kind::array:
      begin_array();
      for (const Value& item : v.as_array()) value(item);
      return end_array();
    case Value::Kind::object:
      begin_object();
      for (const Member& m : v.as_object()) key(m.key).value(m.value);
      return end_object();
  }
  return *this;
}

std::string to_text(const Value& v) { return Writer().value(v).take(); }

// ---- Reader building blocks ----

std::string describe(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::null: return "null";
    case Value::Kind::boolean: return std::string("boolean `") + (v.as_bool() ? "true" : "false") + "`";
    case Value::Kind::unsigned_integer: return "integer `" + std::to_string(v.as_unsigned()) + "`";
    case Value::Kind::negative_integer: return "integer `" + std::to_string(v.as_negative()) + "`";
    case Value::Kind::floating: return "floating point `" + text::json_number(v.as_float()) + "`";
    case Value::Kind::string: return "string " + text::debug_string(v.as_string());
    case Value::Kind::array: return "sequence";
    case Value::Kind::object: return "map";
  }
  return "unknown";
}

// Only documents get a position, taken from the value's end offset, so it points just after the
// offending value. In {"a": 5}, a refused 5 ends at offset 7, shown as column 8.
Error Source::fail(std::string message, const Value& at) const {
  if (text) message += position_suffix(*text, at.end_offset);
  return Error{std::move(message)};
}

Error Source::invalid_type(const Value& found, std::string_view expected) const {
  return fail("invalid type: " + describe(found) + ", expected " + std::string(expected), found);
}

Error Source::invalid_value(const Value& found, std::string_view expected) const {
  return fail("invalid value: " + describe(found) + ", expected " + std::string(expected), found);
}

// Only integer text is taken: 5 reads, while 4294967296 and -1 are invalid values. 5.0 is an
// invalid type, since it was parsed as floating point.
Result<std::uint32_t> read_u32(const Value& v, const Source& src) {
  switch (v.kind()) {
    case Value::Kind::unsigned_integer:
      if (v.as_unsigned() <= 0xFFFFFFFFull) return static_cast<std::uint32_t>(v.as_unsigned());
      return src.invalid_value(v, "u32");
    case Value::Kind::negative_integer: return src.invalid_value(v, "u32");
    default: return src.invalid_type(v, "u32");
  }
}

Result<double> read_f64(const Value& v, const Source& src) {
  switch (v.kind()) {
    case Value::Kind::unsigned_integer: return static_cast<double>(v.as_unsigned());
    case Value::Kind::negative_integer: return static_cast<double>(v.as_negative());
    case Value::Kind::floating: return v.as_float();
    default: return src.invalid_type(v, "f64");
  }
}

Result<bool> read_bool(const Value& v, const Source& src) {
  if (v.kind() == Value::Kind::boolean) return v.as_bool();
  return src.invalid_type(v, "a boolean");
}

Result<std::string> read_string(const Value& v, const Source& src) {
  if (v.kind() == Value::Kind::string) return v.as_string();
  return src.invalid_type(v, "a string");
}

// Reported at the enclosing object's end, since a missing key has no value to point at.
Error missing_field(std::string_view key, const Value& at, const Source& src) {
  return src.fail("missing field `" + std::string(key) + "`", at);
}

Error duplicate_field(std::string_view key, const Value& at, const Source& src) {
  return src.fail("duplicate field `" + std::string(key) + "`", at);
}

Error invalid_length(std::size_t count, std::string_view expected, const Value& at, const Source& src) {
  return src.fail("invalid length " + std::to_string(count) + ", expected " + std::string(expected), at);
}

Error too_many_elements(const Value& array, const Source& src) {
  // Read from text, the reader stops at the first surplus element; a parsed value knows its length.
  if (src.is_document()) return src.fail("trailing characters", array);
  // For example, a two-field record given [1,2,3] as a page argument fails with "invalid length 3,
  // expected fewer elements in array".
  return invalid_length(array.as_array().size(), "fewer elements in array", array, src);
}

Error nested_too_deep(const Value& at, const Source& src) { return src.fail("recursion limit exceeded", at); }

}  // namespace vornak::json
