#include "services/atomic_write.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <variant>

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
  void reset(int fd = -1) {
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

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/// Takes the exclusive lock that marks a temporary file as in use (see the header).
bool lock(int fd, bool wait) {
  for (;;) {
    if (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) return true;
    if (errno != EINTR) return false;
  }
}

std::filesystem::path temporary_name(const std::filesystem::path& folder,
                                     const std::filesystem::path& target) {
  return folder / ("." + target.filename().string() + "." + std::to_string(g_random_int()) + ".tmp");
}

/// Removes the temporary files of `target_name` in `folder` that no write holds any more: those
/// left by a process that was killed, or that crashed, during a write on a file system without
/// unnamed files (or between naming an unnamed file and renaming it).
void remove_leftovers(const std::filesystem::path& folder, const std::string& target_name) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const int dir_fd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (!is_temporary_name_of(name, target_name)) continue;
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    UniqueFd fd(::openat(dir_fd, name, O_RDONLY | kFlags));
    if (fd.get() < 0 && errno == EACCES) fd.reset(::openat(dir_fd, name, O_WRONLY | kFlags));
    if (fd.get() < 0) continue;
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) continue;
    if (!lock(fd.get(), false)) continue;  // a write in progress, in this process or another
    // Only the file that was locked, not one that took over its name meanwhile.
    struct stat named {};
    if (::fstatat(dir_fd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(opened, named))
      ::unlinkat(dir_fd, name, 0);
  }
  ::closedir(dir);
}

/// Gives the unnamed file `fd` the name `path`; false with errno set (EEXIST when it is taken).
/// Where it cannot be named (no /proc and no right to name a descriptor), the named way is taken.
bool link_unnamed(int fd, const std::filesystem::path& path) {
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno != ENOENT) return false;
  // No /proc: the descriptor itself names the file (needs the right to search any file's inode).
  return ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0;
}

/// The permission bits a replaced target keeps; none for a new one.
std::optional<mode_t> existing_mode(const std::filesystem::path& target) {
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) return existing.st_mode & 07777;
  return std::nullopt;
}

void sync_folder(const std::filesystem::path& folder) {
  // Makes the new name durable; the file is in place either way, so a failure here is not one of
  // the write.
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

enum class Unnamed { written, unavailable };

/// The write through an unnamed file. `unavailable` (nothing written, nothing left) when the file
/// system or the system cannot make or name one, so the named way should be taken (which reports
/// a folder that cannot be written in with its own failure).
std::variant<Unnamed, std::string> write_unnamed(const std::filesystem::path& folder,
                                                 const std::filesystem::path& target,
                                                 std::string_view bytes) {
  UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  if (fd.get() < 0) return Unnamed::unavailable;
  if (!write_all(fd.get(), bytes)) return failure("cannot write", target, errno);
  const std::optional<mode_t> mode = existing_mode(target);
  if (mode && ::fchmod(fd.get(), *mode) != 0) return failure("cannot write", target, errno);
  if (::fsync(fd.get()) != 0) return failure("cannot write", target, errno);
  // Held from the moment the file has a name until it is the target (see remove_leftovers).
  if (!lock(fd.get(), true)) return failure("cannot write", target, errno);

  // A new target takes the file's name at once: nothing ever lies beside it.
  if (!mode) {
    if (link_unnamed(fd.get(), target)) {
      if (!fd.close()) return failure("cannot write", target, errno);
      sync_folder(folder);
      return Unnamed::written;
    }
    if (errno != EEXIST) return Unnamed::unavailable;
  }
  std::filesystem::path temporary;
  for (int attempt = 0;; ++attempt) {
    temporary = temporary_name(folder, target);
    if (link_unnamed(fd.get(), temporary)) break;
    if (errno == EEXIST && attempt < 16) continue;
    return Unnamed::unavailable;
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return failure("cannot replace", target, error);
  }
  if (!fd.close()) return failure("cannot write", target, errno);
  sync_folder(folder);
  return Unnamed::written;
}

/// The write through a named temporary file beside the target.
std::optional<std::string> write_named(const std::filesystem::path& folder,
                                       const std::filesystem::path& target, std::string_view bytes) {
  // A fresh name, created exclusively (never an existing file or link); mode 0666 lets the umask
  // decide the bits of a new file, as for any ordinary file creation.
  std::filesystem::path temporary;
  UniqueFd fd;
  for (int attempt = 0; attempt < 16 && fd.get() < 0; ++attempt) {
    temporary = temporary_name(folder, target);
    fd.reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
      if (errno == EEXIST) continue;
      return failure("cannot create a file in", folder, errno);
    }
    // Marked as in use before anything is written. Another write's clean-up may have taken the
    // fresh file for a leftover in the instant before the lock: then it is gone, and a new name
    // is tried.
    struct stat opened {};
    struct stat named {};
    if (!lock(fd.get(), true) || ::fstat(fd.get(), &opened) != 0 || ::lstat(temporary.c_str(), &named) != 0 ||
        !same_file(opened, named))
      fd.reset();
  }
  if (fd.get() < 0) return failure("cannot create a file in", folder, EEXIST);

  auto discard = [&](std::string message) -> std::optional<std::string> {
    ::unlink(temporary.c_str());
    return message;
  };

  if (!write_all(fd.get(), bytes)) return discard(failure("cannot write", target, errno));
  if (const std::optional<mode_t> mode = existing_mode(target); mode && ::fchmod(fd.get(), *mode) != 0)
    return discard(failure("cannot write", target, errno));
  if (::fsync(fd.get()) != 0) return discard(failure("cannot write", target, errno));
  if (::rename(temporary.c_str(), target.c_str()) != 0)
    return discard(failure("cannot replace", target, errno));
  // Closed (and so unlocked) only once the temporary name is gone.
  if (!fd.close()) return failure("cannot write", target, errno);
  sync_folder(folder);
  return std::nullopt;
}

}  // namespace

bool is_temporary_name_of(std::string_view name, std::string_view target_name) {
  // "." + target name + "." + the decimal digits of a 32-bit number + ".tmp"
  constexpr std::string_view kSuffix = ".tmp";
  if (target_name.empty() || name.size() < target_name.size() + 2 + kSuffix.size() + 1) return false;
  if (name.front() != '.' || name.substr(1, target_name.size()) != target_name) return false;
  std::string_view rest = name.substr(1 + target_name.size());
  if (rest.front() != '.' || !rest.ends_with(kSuffix)) return false;
  const std::string_view digits = rest.substr(1, rest.size() - 1 - kSuffix.size());
  return !digits.empty() && digits.size() <= 10 &&
         std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                                 AtomicWriteOptions options) {
  if (!target.has_filename()) return "not a file path: " + target.string();
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";

  remove_leftovers(folder, target.filename().string());
  if (options.unnamed_temporary) {
    auto outcome = write_unnamed(folder, target, bytes);
    if (auto* error = std::get_if<std::string>(&outcome)) return std::move(*error);
    if (std::get<Unnamed>(outcome) == Unnamed::written) return std::nullopt;
  }
  return write_named(folder, target, bytes);
}

}  // namespace tessaline::services
