#pragma once

// The script injected at document start into the application's pages: it defines the bridge
// global (see bridge_protocol.hpp), then runs each service's own page script.

#include <string>
#include <string_view>
#include <vector>

namespace tessaline::framework {

/// The start-up script for `invoke_key`, followed by `service_scripts` (each isolated, so one that
/// throws does not keep the others from running).
std::string bridge_startup_script(std::string_view invoke_key,
                                  const std::vector<std::string>& service_scripts);

}  // namespace tessaline::framework
