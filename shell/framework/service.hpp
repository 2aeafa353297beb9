#pragma once

// A native service offered to the page: registered by name on the builder ("dialog", "fs", "http",
// "notification"), reached by the page as "plugin:<name>|<command>".

#include <functional>
#include <string>
#include <string_view>

#include "framework/command.hpp"

namespace tessaline::framework {

class Service {
 public:
  virtual ~Service() = default;
  Service() = default;
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  /// The name the service is registered under, e.g. "http".
  virtual std::string_view name() const = 0;

  /// Runs `command` (without the "plugin:<name>|" prefix) on the main thread. Blocking work goes to
  /// a thread of the service's own or the worker pool; `reply` is called exactly once, on the main thread.
  /// Unknown commands are answered with a failure. The grants have been checked before this is called.
  virtual void invoke(std::string_view command, const nlohmann::json& args, const InvokeOrigin& origin,
                      Reply reply) = 0;

  /// JavaScript injected at document start after the bridge global exists (may be empty), e.g. the
  /// notification service's replacement of the page's `Notification` interface.
  virtual std::string page_script() const { return {}; }

  /// Called once on the main thread when the window exists, before its first page loads. A service
  /// whose page script depends on something it learns later calls `page_script_changed` (on the
  /// main thread) once it knows: the pages loaded from then on get the new script.
  virtual void start(std::function<void()> page_script_changed) { (void)page_script_changed; }

  /// Called on the main thread when the window has replaced its page by a new document (a reload or
  /// a navigation; not a change of the page's own history). Whatever the service still keeps for
  /// the calls of the page that went (requests in flight, answers it never read) can go: nobody is
  /// left to read it. A reply still pending may be answered with a failure.
  virtual void page_replaced() {}

  /// Called once on the main thread when the application ends, before the process does: ends the
  /// service's background work and joins its threads, so that nothing the service owns is still in
  /// use when the process goes. A call still waiting may be answered with a failure; none later.
  virtual void stop() {}
};

}  // namespace tessaline::framework
