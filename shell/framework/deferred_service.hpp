#pragma once

// A service registered by name at start-up whose implementation is created when the application
// starts its services: for services that need what only exists then (the data directory, the
// window's grants from the application context).

#include <functional>
#include <memory>
#include <string>

#include "framework/service.hpp"

namespace tessaline::framework {

class DeferredService final : public Service {
 public:
  using Factory = std::function<std::unique_ptr<Service>(const ServiceEnvironment&)>;

  DeferredService(std::string name, Factory factory) : name_(std::move(name)), factory_(std::move(factory)) {}

  std::string_view name() const override { return name_; }

  void start(const ServiceEnvironment& environment) override {
    if (!inner_ && factory_) inner_ = factory_(environment);
    if (inner_) inner_->start(environment);
  }

  void invoke(std::string_view command, const nlohmann::json& args, const InvokeOrigin& origin,
              Reply reply) override {
    if (!inner_) return reply(CommandResult::failure("service " + name_ + " is not started"));
    inner_->invoke(command, args, origin, std::move(reply));
  }

  std::string page_script() const override { return inner_ ? inner_->page_script() : std::string(); }

 private:
  std::string name_;
  Factory factory_;
  std::unique_ptr<Service> inner_;
};

}  // namespace tessaline::framework
