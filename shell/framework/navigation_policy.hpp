#pragma once

// Where the window may go: only within the application's own origin. An https: link that the user
// follows leaves for the system browser; everything else is refused.

#include <string_view>

namespace tessaline::framework {

enum class NavigationVerdict { allow, open_externally, refuse };

/// True when `uri` belongs to the application's origin ("tessaline://localhost/...").
bool is_app_uri(std::string_view uri);

/// The verdict for a navigation to `uri` in the window (`new_window` for a link that asks for a
/// new window, e.g. target="_blank"); `user_gesture` tells whether the user started it.
NavigationVerdict decide_navigation(std::string_view uri, bool new_window, bool user_gesture);

}  // namespace tessaline::framework
