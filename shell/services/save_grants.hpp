#pragma once

// The paths the save dialog has handed to the page and the file service may write to. The window's
// grants give the file service no folder of its own: a file may be written only at a path that the
// user has just chosen in the save dialog. The dialog service adds each chosen path; the file
// service takes it away again with the write that uses it, so every choice admits one write.
//
// The page holds a path as text, and a path on disk is bytes that need not be UTF-8 (a folder
// named in Latin-1, say). So each choice is kept as the text the page was given and the path it
// stands for: the write names the text, and the bytes are written to.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace tessaline::services {

class SaveGrants {
 public:
  /// How many chosen paths are remembered at most (several save dialogs may be open at once);
  /// the oldest is forgotten first.
  static constexpr std::size_t kMaxPending = 8;

  /// Records a path the user chose in the save dialog and answers the text the page gets for it:
  /// the path itself when it is UTF-8, else the path as the file chooser shows it (what cannot be
  /// read as text replaced by U+FFFD). A later choice with the same text takes the place of the
  /// earlier one. Main thread only.
  std::string grant(std::string path);

  /// Takes the grant for exactly `text` (compared as the same text): the path it stands for. No
  /// value when the dialog did not hand out that text or it was written already. Main thread only.
  std::optional<std::string> take(std::string_view text);

 private:
  struct Choice {
    std::string text;  ///< as the page got it
    std::string path;  ///< the bytes of the path on disk
  };
  std::deque<Choice> pending_;
};

}  // namespace tessaline::services
