#pragma once

// The paths the save dialog has handed to the page and the file service may write to. The window's
// grants give the file service no folder of its own: a file may be written only at a path that the
// user has just chosen in the save dialog. The dialog service adds each chosen path; the file
// service takes it away again with the write that uses it, so every choice admits one write.

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace tessaline::services {

class SaveGrants {
 public:
  /// How many chosen paths are remembered at most (several save dialogs may be open at once);
  /// the oldest is forgotten first.
  static constexpr std::size_t kMaxPending = 8;

  /// Records a path the user chose in the save dialog. Main thread only.
  void grant(std::string path);

  /// Takes the grant for exactly `path` (compared as the same text). False when the dialog did not
  /// return that path or it was written already. Main thread only.
  bool take(std::string_view path);

 private:
  std::deque<std::string> pending_;
};

}  // namespace tessaline::services
