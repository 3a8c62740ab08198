/*
 * Starting the local-file server always fails with an error, and each accessor answers a fixed
 * value: port zero, an empty secret or address, and the generic binary media type for any name.
 */
#include "shell/file_server.hpp"

namespace vornak::shell {

struct FileServer::Impl {};

Result<std::shared_ptr<FileServer>> FileServer::start(Options) { return fail("the local-file server is not ready yet"); }
FileServer::FileServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FileServer::~FileServer() = default;
void FileServer::stop() {}
std::uint16_t FileServer::port() const { return 0; }
const std::string& FileServer::secret() const {
  static const std::string none;
  return none;
}
std::string FileServer::base_url() const { return {}; }
std::string FileServer::url_for(const std::filesystem::path&) const { return {}; }
std::string_view media_type_for(std::string_view) { return "application/octet-stream"; }

}  // namespace vornak::shell
