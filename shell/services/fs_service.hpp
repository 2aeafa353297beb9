#pragma once

// The file service: `write_file` puts bytes into the file at a path that the save dialog has just
// returned (see SaveGrants); every other path is refused. The write runs on the worker pool and
// replaces the file atomically.

#include <memory>

#include "framework/service.hpp"
#include "framework/worker_pool.hpp"
#include "services/save_grants.hpp"

namespace tessaline::services {

class FsService final : public framework::Service {
 public:
  FsService(framework::WorkerPool& pool, std::shared_ptr<SaveGrants> grants);

  std::string_view name() const override { return "fs"; }
  void invoke(std::string_view command, const nlohmann::json& args, const framework::InvokeOrigin& origin,
              framework::Reply reply) override;

 private:
  void write_file(const nlohmann::json& args, framework::Reply reply);

  framework::WorkerPool& pool_;
  std::shared_ptr<SaveGrants> grants_;
};

}  // namespace tessaline::services
