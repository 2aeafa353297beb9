#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "framework/command.hpp"
#include "framework/service.hpp"

namespace tessaline::testing {

/// Calls `command` on `service` as the bridge does (main thread, origin "main", local page) and runs
/// the default main loop until the answer arrives. A call that never answers fails the test after a
/// generous guard instead of hanging the suite.
framework::CommandResult call(framework::Service& service, std::string_view command,
                              const nlohmann::json& args = nlohmann::json::object());

/// Starts a call and returns at once; `answered` is set when the reply arrives (run the loop with
/// run_until).
struct PendingCall {
  bool answered = false;
  framework::CommandResult result = framework::CommandResult::failure("no answer yet");
};
void start_call(framework::Service& service, std::string_view command, const nlohmann::json& args,
                PendingCall& pending);

/// Runs the default main loop until `done()` holds (or the guard gives up; returns false then).
bool run_until(const std::function<bool()>& done);

}  // namespace tessaline::testing
