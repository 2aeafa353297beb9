/*
 * Keeps a bounded queue of save paths the user chose, each keyed by a UTF-8 text the page can see.
 * The page hands that text back, and take returns the real path exactly once.
 */
#include "services/save_grants.hpp"

#include <glib.h>

#include <algorithm>

namespace tessaline::services {

std::string SaveGrants::grant(std::string path) {
  std::string text = path;
  // A path that is not valid UTF-8 is keyed by its display name, so the page always receives
  // readable text.
  if (!g_utf8_validate_len(path.data(), path.size(), nullptr)) {
    g_autofree gchar* shown = g_filename_display_name(path.c_str());
    text = shown;
  }
  // A newer choice with the same text replaces the older one, so each text names a single path;
  // the oldest entries fall off past kMaxPending.
  std::erase_if(pending_, [&text](const Choice& choice) { return choice.text == text; });
  pending_.push_back(Choice{text, std::move(path)});
  while (pending_.size() > kMaxPending) pending_.pop_front();
  return text;
}

std::optional<std::string> SaveGrants::take(std::string_view text) {
  auto it = std::find_if(pending_.begin(), pending_.end(),
                         [text](const Choice& choice) { return choice.text == text; });
  if (it == pending_.end()) return std::nullopt;
  std::string path = std::move(it->path);
  pending_.erase(it);
  return path;
}

}  // namespace tessaline::services
