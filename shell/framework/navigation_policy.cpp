/*
 * Sorts a navigation target into one of three verdicts. Pages of the app origin load in place, a
 * user-started https link opens outside, and all else is refused.
 */
#include "framework/navigation_policy.hpp"

#include <cctype>
#include <string>

#include "framework/asset_protocol.hpp"

namespace tessaline::framework {

bool is_app_uri(std::string_view uri) {
  if (uri.substr(0, kAppOrigin.size()) != kAppOrigin) return false;
  const auto rest = uri.substr(kAppOrigin.size());
  // "tessaline://localhost.evil" or "tessaline://localhost:81" are other origins.
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

NavigationVerdict decide_navigation(std::string_view uri, bool new_window, bool user_gesture) {
  // An app URI that asks for a new window is still refused.
  if (is_app_uri(uri)) return new_window ? NavigationVerdict::refuse : NavigationVerdict::allow;
  std::string scheme;
  for (char c : uri.substr(0, uri.find(':'))) scheme.push_back(static_cast<char>(std::tolower(c)));
  // The scheme is lowercased, so "HTTPS:" counts. The colon check keeps a URI with no colon from
  // having its whole text taken as the scheme.
  if (scheme == "https" && uri.find(':') != std::string_view::npos && user_gesture) {
    return NavigationVerdict::open_externally;
  }
  return NavigationVerdict::refuse;
}

}  // namespace tessaline::framework
