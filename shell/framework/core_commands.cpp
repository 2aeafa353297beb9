/*
 * Answers the framework's own core commands. The "app" source reports the name, version and
 * identifier from the given AppIdentity. The "window" source turns a snapshot from WindowQueries
 * into JSON for the simple queries. Every other command of a core source, and any query asked
 * while no window exists, gets the "not supported on this platform" answer, never "not found".
 */
#include "framework/core_commands.hpp"

#include <array>
#include <cmath>

namespace tessaline::framework {

namespace {

constexpr std::array<std::string_view, 9> kCoreSources = {"app",       "event", "image",   "menu",  "path",
                                                          "resources", "tray",  "webview", "window"};

// Scales logical pixels to physical ones, rounding to the nearest integer: a width of 801 at scale
// 1.5 gives 1201.5, reported as 1202.
nlohmann::json physical_size(int width, int height, double scale) {
  return {{"width", std::lround(width * scale)}, {"height", std::lround(height * scale)}};
}

nlohmann::json physical_position(int x, int y, double scale) {
  return {{"x", std::lround(x * scale)}, {"y", std::lround(y * scale)}};
}

// Yields nullopt for any command it does not know, which the caller turns into the unsupported
// answer.
std::optional<nlohmann::json> window_query(std::string_view command, const WindowState& s) {
  if (command == "title") return s.title;
  if (command == "inner_size") return physical_size(s.inner_width, s.inner_height, s.scale_factor);
  if (command == "outer_size") return physical_size(s.outer_width, s.outer_height, s.scale_factor);
  if (command == "inner_position") return physical_position(s.inner_x, s.inner_y, s.scale_factor);
  if (command == "outer_position") return physical_position(s.outer_x, s.outer_y, s.scale_factor);
  if (command == "scale_factor") return s.scale_factor;
  if (command == "is_fullscreen") return s.fullscreen;
  if (command == "is_maximized") return s.maximized;
  if (command == "is_minimized") return s.minimized;
  if (command == "is_focused") return s.focused;
  if (command == "is_decorated") return s.decorated;
  if (command == "is_resizable") return s.resizable;
  if (command == "is_visible") return s.visible;
  if (command == "is_always_on_top") return s.always_on_top;
  // The window offers every one of these; none can be switched off in this program.
  if (command == "is_maximizable" || command == "is_minimizable" || command == "is_closable" ||
      command == "is_enabled") {
    return true;
  }
  return std::nullopt;
}

}  // namespace

// An exact, case-sensitive match against the nine names, checked one by one.
bool is_core_source(std::string_view source) {
  for (auto s : kCoreSources) {
    if (s == source) return true;
  }
  return false;
}

CommandResult invoke_core_command(std::string_view source, std::string_view command, const AppIdentity& app,
                                  const WindowQueries* window) {
  if (source == "app") {
    if (command == "name") return CommandResult::success(app.name);
    if (command == "version") return CommandResult::success(app.version);
    if (command == "identifier") return CommandResult::success(app.identifier);
  }
  // A null `window` skips the queries, so they fall through to the unsupported answer too. Each
  // call takes one fresh snapshot.
  if (source == "window" && window != nullptr) {
    if (auto answer = window_query(command, window->window_state())) return CommandResult::success(*answer);
  }
  return unsupported_command(source, command);
}

}  // namespace tessaline::framework
