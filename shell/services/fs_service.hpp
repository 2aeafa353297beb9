#pragma once

// The file service: `write_file` puts bytes into the file at a path that the save dialog has just
// returned (see SaveGrants); every other path is refused. The write runs on the worker pool and
// replaces the file atomically.

#include <memory>
#include <string>
#include <variant>

#include "framework/service.hpp"
#include "framework/worker_pool.hpp"
#include "services/save_grants.hpp"

namespace tessaline::services {

/// What a `write_file` call asks for, read from its arguments.
struct WriteFileRequest {
  std::string path;
  std::string bytes;
};

/// Reads the arguments of `write_file` ({path, data}, the data a byte value from the byte channel
/// or a Base64 text): the request, or the refusal text.
std::variant<WriteFileRequest, std::string> read_write_file_args(const nlohmann::json& args);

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
