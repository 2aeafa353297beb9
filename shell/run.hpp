#pragma once

#include "framework/application.hpp"
#include "services/http_transfer.hpp"

namespace tessaline {

/// What the command line may change.
struct ProgramOptions {
  framework::RunOptions run;
  /// Only for the end-to-end tests, and only in automation mode: a shorter time limit for the HTTP
  /// service's requests, and a throw-away certificate authority trusted instead of the system's
  /// store (for a test backend serving HTTPS).
  services::HttpLimits http_limits;
  services::HttpTrust http_trust;
};

/// The program: registers the services and the command handler, builds the context on its own
/// thread, builds the application and runs its event loop. Never returns; every start-up failure
/// is fatal.
[[noreturn]] void run(const ProgramOptions& options);

}  // namespace tessaline
