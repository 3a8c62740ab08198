// "fs": the page's file access. The permission check has already put every path inside the scope;
// the work runs on the runtime, never on the main thread.

#include <algorithm>
#include <asio/post.hpp>
#include <filesystem>
#include <new>
#include <system_error>

#include "common/text_forms.hpp"
#include "platform/regular_file.hpp"
#include "shell/plugins/plugin_support.hpp"
#include "shell/plugins/plugins.hpp"

namespace vornak::shell {

namespace {

namespace fs = std::filesystem;

std::string os_text(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

// Only a regular file is read: a FIFO or a device would hold a runtime worker for as long as
// nobody writes to it (every worker, after a few such calls).
Result<std::string> read_whole(const std::string& path) {
  bool open_failed = false;
  auto bytes = file_io::read_regular_file(path, &open_failed);
  if (!bytes)
    return fail((open_failed ? "failed to open file at path " : "failed to read file at path ") + path + ": " +
                bytes.error());
  return bytes;
}

using Work = std::function<Result<std::string>(const PluginRequest&)>;  // the reply's JSON text

// A reply made of a file's contents takes more memory than the file (as JSON numbers, four times
// as much): one that cannot be held is refused like a file too large to read.
Work from_file(Work work) {
  return [work = std::move(work)](const PluginRequest& request) -> Result<std::string> {
    try {
      return work(request);
    } catch (const std::bad_alloc&) {
      const json::Value* path = request.args.find("path");
      return fail("failed to read file at path " +
                  (path && path->kind() == json::Value::Kind::string ? path->as_string() : "") + ": " +
                  std::string(file_io::too_large_text));
    }
  };
}

Result<std::string> exists(const PluginRequest& request) {
  auto path = path_arg(request, "path");
  if (!path) return std::move(path).take_error();
  std::error_code ec;
  return std::string(fs::exists(*path, ec) ? "true" : "false");
}

Result<std::string> make_dir(const PluginRequest& request) {
  auto path = path_arg(request, "path");
  if (!path) return std::move(path).take_error();
  auto recursive = bool_arg(request, "recursive", false);
  if (!recursive) return std::move(recursive).take_error();
  std::error_code ec;
  if (*recursive) {
    fs::create_directories(*path, ec);
    if (!ec && !fs::is_directory(*path, ec)) ec = std::make_error_code(std::errc::file_exists);
  } else if (!fs::create_directory(*path, ec) && !ec) {
    ec = std::make_error_code(std::errc::file_exists);
  }
  if (ec) return fail("failed to create directory at path " + *path + ": " + os_text(ec));
  return std::string("null");
}

Result<std::string> read_dir(const PluginRequest& request) {
  auto path = path_arg(request, "path");
  if (!path) return std::move(path).take_error();
  std::error_code ec;
  fs::directory_iterator it(*path, ec);
  if (ec) return fail("failed to read directory at path " + *path + ": " + os_text(ec));
  struct Entry {
    std::string name;
    bool dir, file, link;
  };
  std::vector<Entry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail("failed to read directory at path " + *path + ": " + os_text(ec));
    std::error_code sec;
    auto st = it->symlink_status(sec);
    entries.push_back({it->path().filename().string(), st.type() == fs::file_type::directory,
                       st.type() == fs::file_type::regular, st.type() == fs::file_type::symlink});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  json::Writer w;
  w.begin_array();
  for (const Entry& e : entries) {
    w.begin_object();
    w.key("isDirectory").boolean(e.dir);
    w.key("isFile").boolean(e.file);
    w.key("isSymlink").boolean(e.link);
    w.key("name").string(text::utf8_lossy(e.name));
    w.end_object();
  }
  w.end_array();
  return w.take();
}

Result<std::string> read_file(const PluginRequest& request) {
  auto path = path_arg(request, "path");
  if (!path) return std::move(path).take_error();
  auto bytes = read_whole(*path);
  if (!bytes) return std::move(bytes).take_error();
  std::string out;
  out.reserve(bytes->size() * 4 + 2);
  out += '[';
  for (std::size_t i = 0; i < bytes->size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(static_cast<unsigned char>((*bytes)[i]));
  }
  out += ']';
  return out;
}

Result<std::string> read_text_file(const PluginRequest& request) {
  auto path = path_arg(request, "path");
  if (!path) return std::move(path).take_error();
  auto bytes = read_whole(*path);
  if (!bytes) return std::move(bytes).take_error();
  return json::quote(text::utf8_lossy(*bytes));
}

Result<std::string> read_text_file_lines(const PluginRequest& request) {
  auto path = path_arg(request, "path");
  if (!path) return std::move(path).take_error();
  auto bytes = read_whole(*path);
  if (!bytes) return std::move(bytes).take_error();
  std::string text = text::utf8_lossy(*bytes);
  json::Writer w;
  w.begin_array();
  // Lines end at "\n" (a "\r" before it is dropped); a final line feed starts no empty line.
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::size_t end = nl == std::string::npos ? text.size() : nl;
    std::string_view line(text.data() + pos, end - pos);
    if (nl != std::string::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    w.string(line);
    pos = nl == std::string::npos ? text.size() : nl + 1;
  }
  w.end_array();
  return w.take();
}

class FsPlugin : public TablePlugin {
 public:
  FsPlugin() : TablePlugin("fs") {
    add("exists", exists);
    add("mkdir", make_dir);
    add("read_dir", read_dir);
    add("read_file", from_file(read_file));
    add("read_text_file", from_file(read_text_file));
    add("read_text_file_lines", from_file(read_text_file_lines));
  }

 private:
  void add(std::string op, Work work) {
    on(std::move(op), [this, work](const PluginRequest& request, const PluginReply& reply) {
      auto run = [work, request, reply] {
        // The call settles whatever the work does: an exception (an allocation that fails, say)
        // rejects it like any other failure.
        Result<std::string> out = fail("");
        try {
          out = work(request);
        } catch (const std::exception& e) {
          out = fail(e.what());
        }
        if (out)
          reply_json(reply, std::move(out).value());
        else
          reply_error(reply, out.error());
      };
      if (context() && context()->app)
        asio::post(context()->app->executor(), std::move(run));
      else
        run();
    });
  }
};

}  // namespace

PluginPtr make_fs_plugin() { return std::make_unique<FsPlugin>(); }

}  // namespace vornak::shell
