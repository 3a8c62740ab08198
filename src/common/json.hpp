#pragma once
// The JSON layer of the native part: a value tree, two ways to read text into it, a writer with a
// compact and a pretty form, and the building blocks of the record readers.
//
// Two reading modes, because page calls and the settings file are read differently:
// - parse_argument: the parsed arguments of a page call. Every key of an object occurs once (a repeated
//   key keeps its last value) and members are visited in ascending byte order of their keys.
// - parse_document: a file's text. Members are visited in written order and repeated keys are kept,
//   so that a record reader can refuse a field given twice.
// In both, a number is an integer only when its text has neither a fraction nor an exponent and it
// fits 64 bits; 2.0, 1e3, -0 and longer integers are floating point.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/diagnostic.hpp"
#include "common/result.hpp"

namespace vornak::json {

struct Member;

class Value {
 public:
  using Array = std::vector<Value>;
  using Object = std::vector<Member>;
  enum class Kind { null, boolean, unsigned_integer, negative_integer, floating, string, array, object };

  Value();
  static Value null();
  static Value boolean(bool b);
  static Value unsigned_integer(std::uint64_t u);
  static Value negative_integer(std::int64_t i);
  static Value floating(double d);
  static Value string(std::string s);
  static Value array(Array items);
  static Value object(Object members);

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::null; }
  bool is_number() const {
    return kind() == Kind::unsigned_integer || kind() == Kind::negative_integer || kind() == Kind::floating;
  }

  bool as_bool() const { return std::get<bool>(data_); }
  std::uint64_t as_unsigned() const { return std::get<std::uint64_t>(data_); }
  std::int64_t as_negative() const { return std::get<std::int64_t>(data_); }
  double as_float() const { return std::get<double>(data_); }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  const Object& as_object() const { return std::get<Object>(data_); }
  Array& as_array() { return std::get<Array>(data_); }
  Object& as_object() { return std::get<Object>(data_); }

  // The first member with this key, or nullptr (also when this is no object).
  const Value* find(std::string_view key) const;

  // Byte offset in the source text just after this value (0 for values built in code).
  std::size_t end_offset = 0;
  // A container nested deeper than max_depth that a document read with DeepValues::skip did not
  // keep: it stands here empty, and a record reader that comes to it refuses it.
  bool too_deep = false;

 private:
  template <class T>
  explicit Value(T v) : data_(std::move(v)) {}
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object> data_;
};

struct Member {
  std::string key;
  Value value;
};

inline Value::Value() = default;
inline Value Value::null() { return Value(); }
inline Value Value::boolean(bool b) { return Value(b); }
inline Value Value::unsigned_integer(std::uint64_t u) { return Value(u); }
inline Value Value::negative_integer(std::int64_t i) { return Value(i); }
inline Value Value::floating(double d) { return Value(d); }
inline Value Value::string(std::string s) { return Value(std::move(s)); }
inline Value Value::array(Array items) { return Value(std::move(items)); }
inline Value Value::object(Object members) { return Value(std::move(members)); }

// Objects and arrays nested deeper than this are refused ("recursion limit exceeded").
inline constexpr std::size_t max_depth = 128;

// What a document does with an object or array nested deeper than max_depth.
enum class DeepValues {
  refuse,  // the whole text fails with "recursion limit exceeded"
  // The container is read to its end (it must still be well-formed JSON) without keeping anything
  // of it, at any depth and without recursion; the tree holds an empty container of its kind
  // marked too_deep. For readers that skip values they do not know (members of unknown keys) and
  // refuse, through read_record, the ones they would have to decode.
  skip,
};

// Reads the whole text as one JSON value, as the arguments of a page call. Deep values are refused.
Result<Value> parse_argument(std::string_view text);
// Reads the whole text as one JSON value, as a document: written order, repeated keys kept.
// Only white space may follow the value ("trailing characters" otherwise). Errors carry a position.
Result<Value> parse_document(std::string_view text, DeepValues deep = DeepValues::refuse);

// " at line L column C" for a byte offset in a text.
std::string position_suffix(std::string_view text, std::size_t offset);

// Writes a JSON text in the compact form (no blanks) or the pretty form (two-space indentation,
// "key": value, closing brackets on their own lines, no final newline).
class Writer {
 public:
  explicit Writer(bool pretty = false) : pretty_(pretty) {}

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  Writer& key(std::string_view name);
  Writer& null();
  Writer& boolean(bool b);
  Writer& number(std::uint64_t u);
  Writer& number(std::int64_t i);
  Writer& number(std::uint32_t u) { return number(std::uint64_t{u}); }
  Writer& number(float f);   // 32-bit JSON number text; null when not finite
  Writer& number(double d);  // 64-bit JSON number text; null when not finite
  Writer& string(std::string_view s);
  Writer& optional_string(const std::optional<std::string>& s) { return s ? string(*s) : null(); }
  Writer& optional_number(const std::optional<std::uint32_t>& u) { return u ? number(*u) : null(); }
  // An already formed JSON value (a scalar or a whole compact text).
  Writer& raw(std::string_view json_text);
  Writer& value(const Value& v);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void newline_indent();
  Writer& close(char bracket);
  std::string out_;
  bool pretty_;
  bool after_key_ = false;
  std::vector<bool> has_items_;  // per open container: whether it holds an item yet
};

// A JSON string with the standard escapes (\" \\ \b \f \n \r \t, \u00XX for other control
// characters); everything else, "/" and non-ASCII included, unchanged.
std::string quote(std::string_view s);
// Compact JSON text of a value.
std::string to_text(const Value& v);

// ---- Building blocks of the record readers ----

// How the offending value is named in error texts: null, boolean `true`, integer `5`,
// floating point `2.0`, string "text", sequence, map.
std::string describe(const Value& v);

// Where a reader reports its errors: a parsed page argument gives the bare texts, a document's text
// adds the position of the offending value.
struct Source {
  std::optional<std::string_view> text;  // set for documents

  bool is_document() const { return text.has_value(); }
  Error fail(std::string message, const Value& at) const;
  Error invalid_type(const Value& found, std::string_view expected) const;
  Error invalid_value(const Value& found, std::string_view expected) const;
};

Result<std::uint32_t> read_u32(const Value& v, const Source& src);
Result<double> read_f64(const Value& v, const Source& src);
Result<bool> read_bool(const Value& v, const Source& src);
Result<std::string> read_string(const Value& v, const Source& src);

template <class T, class Reader>
Result<std::optional<T>> read_optional(const Value& v, const Source& src, Reader inner) {
  if (v.is_null()) return std::optional<T>{};
  auto r = inner(v, src);
  if (!r) return std::move(r).take_error();
  return std::optional<T>(std::move(r).value());
}

// How values of one type are read from and written to JSON. The library knows unsigned 32-bit
// integers, 32- and 64-bit floats, booleans, texts and optionals of these; a type of its own
// (a record, a variant) specialises Codec next to its definition with
//   static Result<T> read(const Value&, const Source&);
//   static void write(Writer&, const T&);
template <class T>
struct Codec;

template <>
struct Codec<std::uint32_t> {
  static Result<std::uint32_t> read(const Value& v, const Source& src) { return read_u32(v, src); }
  static void write(Writer& w, std::uint32_t u) { w.number(u); }
};
template <>
struct Codec<double> {
  static Result<double> read(const Value& v, const Source& src) { return read_f64(v, src); }
  static void write(Writer& w, double d) { w.number(d); }
};
template <>
struct Codec<float> {
  // A JSON number as the nearest 32-bit float (infinity beyond its range).
  static Result<float> read(const Value& v, const Source& src) {
    auto d = read_f64(v, src);
    if (!d) return std::move(d).take_error();
    return text::narrow_to_f32(*d);
  }
  static void write(Writer& w, float f) { w.number(f); }
};
template <>
struct Codec<bool> {
  static Result<bool> read(const Value& v, const Source& src) { return read_bool(v, src); }
  static void write(Writer& w, bool b) { w.boolean(b); }
};
template <>
struct Codec<std::string> {
  static Result<std::string> read(const Value& v, const Source& src) { return read_string(v, src); }
  static void write(Writer& w, const std::string& s) { w.string(s); }
};
// An absent value reads from and writes as null.
template <class T>
struct Codec<std::optional<T>> {
  static Result<std::optional<T>> read(const Value& v, const Source& src) {
    return read_optional<T>(v, src, Codec<T>::read);
  }
  static void write(Writer& w, const std::optional<T>& v) {
    if (v)
      Codec<T>::write(w, *v);
    else
      w.null();
  }
};

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

// One field of a record: its JSON key, whether it must be given (every field that is not an
// optional), and how to read it into the record, write it and show it in the diagnostic text.
// A record's field table, in declared order, is the one description of its JSON form.
template <class Record>
struct Field {
  std::string_view name;
  bool required;
  std::function<Result<void>(const Value&, const Source&, Record&)> read;
  std::function<void(Writer&, const Record&)> write;
  std::function<void(RecordText&, const Record&)> describe;
};

// Reads a record from an object (keys matched exactly, unknown keys skipped, a field given twice
// refused, missing required fields reported after every member has been read, first one in declared
// order) or from an array of exactly as many elements as the record has fields.
template <class Record>
Result<Record> read_record(const Value& v, const Source& src, std::span<const Field<Record>> fields,
                           std::string_view type_name, Record record = {});

template <class Record, class T>
Field<Record> field(std::string_view name, T Record::*member) {
  Field<Record> f;
  f.name = name;
  f.required = !is_optional<T>;
  if constexpr (requires(const Value& v, const Source& src) { Codec<T>::read(v, src); }) {
    f.read = [member](const Value& v, const Source& src, Record& r) -> Result<void> {
      auto value = Codec<T>::read(v, src);
      if (!value) return std::move(value).take_error();
      r.*member = std::move(value).value();
      return {};
    };
  }
  f.write = [member](Writer& w, const Record& r) { Codec<T>::write(w, r.*member); };
  if constexpr (requires(const T& t) { diagnostic_text(t); }) {
    f.describe = [member, name](RecordText& text, const Record& r) { text.field(name, r.*member); };
  }
  return f;
}

// Writes a record as an object with every field of its table (a range of Field<Record>) in declared
// order.
template <class Record, class Fields>
void write_record(Writer& w, const Record& record, const Fields& fields) {
  w.begin_object();
  for (const auto& f : fields) {
    w.key(f.name);
    f.write(w, record);
  }
  w.end_object();
}

template <class Record, class Fields>
std::string record_text(const Record& record, const Fields& fields, bool pretty = false) {
  Writer w(pretty);
  write_record(w, record, fields);
  return w.take();
}

// The diagnostic text of a record, "Name { a: 1, b: None }", with every field in declared order.
template <class Record, class Fields>
std::string record_diagnostic(std::string_view type_name, const Record& record, const Fields& fields) {
  RecordText text(type_name);
  for (const auto& f : fields)
    if (f.describe) f.describe(text, record);
  return text.str();
}

// ---- Implementation of read_record ----

Error missing_field(std::string_view key, const Value& at, const Source& src);
Error duplicate_field(std::string_view key, const Value& at, const Source& src);
Error invalid_length(std::size_t count, std::string_view expected, const Value& at, const Source& src);
Error too_many_elements(const Value& array, const Source& src);
Error nested_too_deep(const Value& at, const Source& src);

template <class Record>
Result<Record> read_record(const Value& v, const Source& src, std::span<const Field<Record>> fields,
                           std::string_view type_name, Record record) {
  if (v.too_deep) return nested_too_deep(v, src);
  if (v.kind() == Value::Kind::object) {
    std::vector<bool> seen(fields.size(), false);
    for (const Member& m : v.as_object()) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name != m.key) continue;
        if (seen[i]) return duplicate_field(m.key, m.value, src);
        seen[i] = true;
        if (auto r = fields[i].read(m.value, src, record); !r) return std::move(r).take_error();
        break;
      }
    }
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (!seen[i] && fields[i].required) return missing_field(fields[i].name, v, src);
    return record;
  }
  if (v.kind() == Value::Kind::array) {
    const auto& items = v.as_array();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i >= items.size()) {
        return invalid_length(items.size(),
                              std::string(type_name) + " with " + std::to_string(fields.size()) + " elements", v, src);
      }
      if (auto r = fields[i].read(items[i], src, record); !r) return std::move(r).take_error();
    }
    if (items.size() > fields.size()) return too_many_elements(v, src);
    return record;
  }
  return src.invalid_type(v, type_name);
}

}  // namespace vornak::json
