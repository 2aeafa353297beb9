// Writes one large file through the file service's atomic write in a process of its own, so that
// tests can kill a write part way.
// Usage: tessaline_write_probe <target> <MiB> unnamed|named
// Exits 0 when the write succeeded, 1 when it failed (with the message on standard error).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "services/atomic_write.hpp"

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[3], "unnamed") != 0 && std::strcmp(argv[3], "named") != 0)) {
    std::fprintf(stderr, "usage: %s <target> <MiB> unnamed|named\n", argv[0]);
    return 2;
  }
  const std::string bytes(std::strtoul(argv[2], nullptr, 10) * 1024u * 1024u, 'n');
  tessaline::services::AtomicWriteOptions options;
  options.unnamed_temporary = std::strcmp(argv[3], "unnamed") == 0;
  if (auto error = tessaline::services::write_file_atomically(argv[1], bytes, options)) {
    std::fprintf(stderr, "%s\n", error->c_str());
    return 1;
  }
  return 0;
}
