#pragma once

// The bytes of the bridge's byte channel travel in memory files (see bridge_protocol.hpp): made in
// one process, sealed, and handed to the other by descriptor. Header only: the page extension,
// which runs in the web process and links none of the framework, makes them too.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

namespace tessaline::framework {

/// A memory file holding the `size` bytes at `data` that nobody can change any more: its
/// descriptor, or -1 with `error` when it cannot be made.
inline int sealed_memory_file(const void* data, std::size_t size, std::string& error) {
  const int fd = ::memfd_create("tessaline-bytes", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) {
    error = std::string("cannot hand over the bytes: ") + std::strerror(errno);
    return -1;
  }
  const auto* bytes = static_cast<const char*>(data);
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = ::write(fd, bytes + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error =
          std::string("cannot hand over the bytes: ") + (n < 0 ? std::strerror(errno) : "nothing written");
      ::close(fd);
      return -1;
    }
    written += static_cast<std::size_t>(n);
  }
  ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
  return fd;
}

}  // namespace tessaline::framework
