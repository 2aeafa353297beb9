#pragma once

// A credential store that takes its time: wraps another store and waits before each operation, so
// that tests can show what overlapping commands would do to the item.

#include <chrono>
#include <memory>
#include <thread>

#include "credential_store.hpp"

namespace tessaline::testing {

class SlowCredentialStore final : public CredentialStore {
 public:
  SlowCredentialStore(std::unique_ptr<CredentialStore> inner, std::chrono::milliseconds write_delay)
      : inner_(std::move(inner)), write_delay_(write_delay) {}

  std::optional<StoreError> write(std::string_view secret) override {
    std::this_thread::sleep_for(write_delay_);
    return inner_->write(secret);
  }
  std::optional<StoreError> read(std::optional<std::string>& out) override { return inner_->read(out); }
  std::optional<StoreError> remove() override { return inner_->remove(); }

 private:
  std::unique_ptr<CredentialStore> inner_;
  std::chrono::milliseconds write_delay_;
};

}  // namespace tessaline::testing
