#include "services/atomic_write.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tessaline::services {

namespace {

/// A file descriptor that is closed when it goes out of scope.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int get() const { return fd_; }
  /// Closes now and reports the outcome (a close can report a delayed write error).
  bool close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

std::string failure(std::string_view what, const std::filesystem::path& path, int error) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<std::string> write_file_atomically(const std::filesystem::path& target,
                                                 std::string_view bytes) {
  if (!target.has_filename()) return "not a file path: " + target.string();
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";

  // A fresh name beside the target, created exclusively (never an existing file or link); mode 0666
  // lets the umask decide the bits of a new file, as for any ordinary file creation.
  std::filesystem::path temporary;
  UniqueFd fd;
  for (int attempt = 0; attempt < 16 && fd.get() < 0; ++attempt) {
    temporary = folder / ("." + target.filename().string() + "." + std::to_string(g_random_int()) + ".tmp");
    fd.reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0 && errno != EEXIST) return failure("cannot create a file in", folder, errno);
  }
  if (fd.get() < 0) return failure("cannot create a file in", folder, EEXIST);

  auto discard = [&](std::string message) -> std::optional<std::string> {
    ::unlink(temporary.c_str());
    return message;
  };

  if (!write_all(fd.get(), bytes)) return discard(failure("cannot write", target, errno));
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    if (::fchmod(fd.get(), existing.st_mode & 07777) != 0)
      return discard(failure("cannot write", target, errno));
  }
  if (::fsync(fd.get()) != 0) return discard(failure("cannot write", target, errno));
  if (!fd.close()) return discard(failure("cannot write", target, errno));
  if (::rename(temporary.c_str(), target.c_str()) != 0)
    return discard(failure("cannot replace", target, errno));

  // Make the rename itself durable; the file is in place either way, so a failure here is not one
  // of the write.
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return std::nullopt;
}

}  // namespace tessaline::services
