#include "services/save_grants.hpp"

#include <algorithm>

namespace tessaline::services {

void SaveGrants::grant(std::string path) {
  std::erase(pending_, path);
  pending_.push_back(std::move(path));
  while (pending_.size() > kMaxPending) pending_.pop_front();
}

bool SaveGrants::take(std::string_view path) {
  auto it = std::find(pending_.begin(), pending_.end(), path);
  if (it == pending_.end()) return false;
  pending_.erase(it);
  return true;
}

}  // namespace tessaline::services
