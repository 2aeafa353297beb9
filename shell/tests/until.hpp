#pragma once

// Waiting for a condition in the native tests, so that they hold on a loaded machine.

#include <chrono>
#include <functional>
#include <thread>

namespace tessaline::testing {

/// Asks `check` every 50 ms until it holds; false once `limit` has passed. The limit only keeps a
/// broken run from hanging the suite.
inline bool until(const std::function<bool()>& check,
                  std::chrono::milliseconds limit = std::chrono::milliseconds(30'000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!check()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace tessaline::testing
