#pragma once

// Replacing a file so that a failed write never destroys what was there: the bytes go to a new
// file in the same folder, which is flushed to disk and then renamed over the target.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessaline::services {

/// Writes `bytes` to `target` by way of a temporary file beside it. Returns no value on success,
/// else a message text; on failure the target is as it was and no temporary file remains. A target
/// that exists keeps its permission bits; a new file gets the usual ones (0666 less the umask).
std::optional<std::string> write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace tessaline::services
