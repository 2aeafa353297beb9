#pragma once

// Replacing a file so that neither a failed write nor a killed process destroys what was there or
// leaves anything behind. The bytes go to an unnamed temporary file in the target's folder
// (O_TMPFILE), which is flushed to disk and only then given a name: the target's own when there
// is none yet, else a temporary name that is at once renamed over the target. A process killed
// before that leaves nothing: the kernel drops an unnamed file with its last descriptor.
//
// Where the file system has no unnamed files, the bytes go to a named temporary file beside the
// target (".<name>.<number>.tmp"), which a killed process does leave behind. Every write therefore
// first removes the temporary files of its target that no write is using any more: a write holds
// an exclusive lock on its temporary file (flock) until it is renamed, and the lock ends with the
// process, so a file that can be locked is a leftover.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessaline::services {

struct AtomicWriteOptions {
  /// Whether to try an unnamed temporary file first. Always true in the program; tests turn it
  /// off to take the named temporary file that file systems without unnamed files get.
  bool unnamed_temporary = true;
};

/// Writes `bytes` to `target` by way of a temporary file in its folder. Returns no value on
/// success, else a message text; on failure the target is as it was and no temporary file
/// remains. A target that exists keeps its permission bits; a new file gets the usual ones (0666
/// less the umask). Removes leftover temporary files of `target` (see above) before writing.
std::optional<std::string> write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                                 AtomicWriteOptions options = {});

/// Whether `name` is the name of a temporary file that a write of the file `target_name` uses.
bool is_temporary_name_of(std::string_view name, std::string_view target_name);

}  // namespace tessaline::services
