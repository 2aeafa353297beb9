/*
 * Checks decide_navigation against a table of URI, new-window flag and user-gesture flag, each row
 * with its expected verdict. Every row is checked independently, and a failing row reports its
 * URI.
 */
#include "framework/navigation_policy.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tessaline::framework;

TEST(Navigation, StaysOnTheAppOriginAndSendsHttpsLinksToTheBrowser) {
  struct Case {
    std::string_view uri;
    bool new_window;
    bool gesture;
    NavigationVerdict expected;
  };
  // Only the exact host "localhost" with no port, and no new window, is allowed, gesture or not.
  // An https link, with any letter case in the scheme, opens externally only with a gesture.
  // Everything else is refused.
  const Case cases[] = {
      {"tessaline://localhost/index.html", false, false, NavigationVerdict::allow},
      {"tessaline://localhost/?demo=1", false, false, NavigationVerdict::allow},
      {"tessaline://localhost", false, false, NavigationVerdict::allow},
      {"tessaline://localhost/index.html", true, true, NavigationVerdict::refuse},  // no second window
      {"tessaline://localhost.evil/x", false, true, NavigationVerdict::refuse},
      {"tessaline://localhost:8080/", false, true, NavigationVerdict::refuse},
      {"tessaline://other/", false, true, NavigationVerdict::refuse},
      {"https://tessaline.de/docs", false, true, NavigationVerdict::open_externally},
      {"HTTPS://tessaline.de/docs", true, true, NavigationVerdict::open_externally},
      {"https://tessaline.de/docs", false, false, NavigationVerdict::refuse},  // not started by the user
      {"http://tessaline.de/", false, true, NavigationVerdict::refuse},
      {"file:///etc/passwd", false, true, NavigationVerdict::refuse},
      {"javascript:alert(1)", false, true, NavigationVerdict::refuse},
      {"about:blank", false, false, NavigationVerdict::refuse},
      {"", false, false, NavigationVerdict::refuse},
  };
  for (const auto& c : cases) {
    // Streaming the URI names the failing row; the empty-URI row shows nothing after the message.
    EXPECT_EQ(decide_navigation(c.uri, c.new_window, c.gesture), c.expected) << c.uri;
  }
}

}  // namespace
