#pragma once

// The application builder and the running application: services registered by name, one handler
// for the application's own commands, a window from the configuration with the asset protocol and
// the page bridge, and the GTK event loop.

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/asset_protocol.hpp"
#include "framework/bridge.hpp"
#include "framework/core_commands.hpp"
#include "framework/result.hpp"
#include "framework/service.hpp"
#include "framework/stop_signals.hpp"
#include "framework/worker_pool.hpp"
#include "tessaline/package_information.hpp"

namespace tessaline::framework {

/// The one window's settings; sizes are the content size in logical pixels.
struct WindowSettings {
  std::string label = "main";
  std::string url = "index.html";  ///< relative to the application's origin
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool center = false;
};

/// Raw RGBA pixels, rows from top to bottom, held by the caller for the life of the process.
struct WindowIcon {
  const std::uint8_t* rgba = nullptr;
  int width = 0;
  int height = 0;
};

/// What the framework takes from the application's context.
struct AppSettings {
  AppIdentity identity;
  /// The version's three numbers, as the configuration parsed them (told to WebKit's automation).
  Version version;
  WindowSettings window;
  std::string content_security_policy;
  std::vector<WindowIcon> icons;  ///< the window icon at each size the window manager picks from
  AssetSource assets;
  GrantCheck grants;
  /// Asks GTK for the dark variant of its theme for everything the toolkit draws.
  bool dark_theme = false;
};

struct RunOptions {
  /// Lets WebKitWebDriver drive the window (WebKit's automation mode).
  bool automation = false;
  /// A stop signal caught before the event loop runs (by the process entry): the application
  /// stops as soon as its loop has started, as it does for one that comes later.
  EarlyStop early_stop = nullptr;
};

class Application;

class Builder {
 public:
  /// A builder with a fresh invoke key; fails when the entropy source does.
  static Result<std::unique_ptr<Builder>> create();
  ~Builder();
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;

  /// The pool for the services' blocking work; it lives as long as the application.
  WorkerPool& workers() { return *pool_; }
  /// The application window once it exists (null before), e.g. as the parent of dialogs.
  std::function<GtkWindow*()> window_provider() const;
  /// The directory for the application's own files: $XDG_DATA_HOME/<identifier>.
  static std::string data_directory(const std::string& identifier);

  /// Registers `service` under its name; a name registered before is removed and the new service
  /// appended.
  void register_service(std::shared_ptr<Service> service);
  /// Replaces the default command handler (which knows no command).
  void set_command_handler(AppCommandHandler handler);

  /// Starts GTK, creates the data directory and the window and loads the start page.
  Result<std::unique_ptr<Application>> build(AppSettings settings, RunOptions options);

 private:
  explicit Builder(std::string invoke_key);

  std::string invoke_key_;
  std::shared_ptr<WorkerPool> pool_;       ///< shared with the application it builds
  std::shared_ptr<SerialQueue> commands_;  ///< the application commands' own queue, likewise
  std::vector<std::shared_ptr<Service>> services_;
  AppCommandHandler handler_;
  std::shared_ptr<GtkWindow*> window_slot_;
};

class Application {
 public:
  struct Parts;
  explicit Application(std::unique_ptr<Parts> parts);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  /// Runs the event loop; ends the process with the loop's exit status when the window closes.
  [[noreturn]] void run();

 private:
  std::unique_ptr<Parts> parts_;
};

}  // namespace tessaline::framework
