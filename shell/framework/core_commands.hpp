#pragma once

// The framework's own commands ("plugin:app|...", "plugin:window|...", and the other core sources).
// The capability grants them, the client calls none. The simple queries are answered; every other
// core command is answered "not supported on this platform".

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "framework/command.hpp"

namespace tessaline::framework {

struct AppIdentity {
  std::string name;
  std::string version;
  std::string identifier;
};

/// A snapshot of the window, in logical pixels unless said otherwise.
struct WindowState {
  std::string title;
  int inner_width = 0, inner_height = 0;
  int outer_width = 0, outer_height = 0;
  int inner_x = 0, inner_y = 0;
  int outer_x = 0, outer_y = 0;
  double scale_factor = 1.0;
  bool fullscreen = false, maximized = false, minimized = false, focused = false, decorated = true,
       resizable = true, visible = true, always_on_top = false;
};

class WindowQueries {
 public:
  virtual ~WindowQueries() = default;
  virtual WindowState window_state() const = 0;
};

/// True for the nine sources of the framework's core commands (app, event, image, menu, path,
/// resources, tray, webview, window).
bool is_core_source(std::string_view source);

/// Answers the core command `source|command`. `window` may be null before the window exists.
CommandResult invoke_core_command(std::string_view source, std::string_view command, const AppIdentity& app,
                                  const WindowQueries* window);

}  // namespace tessaline::framework
