#include "services/fs_service.hpp"

#include <string>

#include "framework/main_thread.hpp"
#include "services/atomic_write.hpp"
#include "services/base64.hpp"

namespace tessaline::services {

using framework::CommandResult;
using framework::Reply;

FsService::FsService(framework::WorkerPool& pool, std::shared_ptr<SaveGrants> grants)
    : pool_(pool), grants_(std::move(grants)) {}

void FsService::invoke(std::string_view command, const nlohmann::json& args,
                       const framework::InvokeOrigin& /*origin*/, Reply reply) {
  if (command == "write_file") return write_file(args, std::move(reply));
  // Granted with `write_file`, but there are no file handles here: the page writes whole files only.
  if (command == "open" || command == "write") return reply(framework::unsupported_command(name(), command));
  reply(framework::unknown_command(name(), command));
}

std::variant<WriteFileRequest, std::string> read_write_file_args(const nlohmann::json& args) {
  if (!args.is_object() || !args.contains("path") || !args["path"].is_string() || !args.contains("data") ||
      !(args["data"].is_string() || args["data"].is_binary())) {
    return std::string("write_file expects a path and Base64 data");
  }
  const nlohmann::json& data = args["data"];
  if (data.is_binary()) {
    // The bytes as the page handed them over the byte channel.
    const auto& bytes = data.get_binary();
    return WriteFileRequest{args["path"].get<std::string>(),
                            std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size())};
  }
  std::optional<std::string> bytes = base64_decode(data.get_ref<const std::string&>());
  if (!bytes) return std::string("write_file: the data is not valid Base64");
  return WriteFileRequest{args["path"].get<std::string>(), std::move(*bytes)};
}

void FsService::write_file(const nlohmann::json& args, Reply reply) {
  auto read = read_write_file_args(args);
  if (auto* refused = std::get_if<std::string>(&read))
    return reply(CommandResult::failure(std::move(*refused)));
  WriteFileRequest request = std::move(std::get<WriteFileRequest>(read));
  // The grant is used up by this attempt, whatever its outcome: one choice in the dialog, one write.
  // The page names the path by the text the dialog gave it; the file goes to the path chosen.
  std::optional<std::string> chosen = grants_->take(request.path);
  if (!chosen) return reply(CommandResult::failure("forbidden path: " + request.path));
  request.path = std::move(*chosen);

  pool_.submit([request = std::move(request), reply = std::move(reply)]() mutable {
    std::optional<std::string> error = write_file_atomically(request.path, request.bytes);
    framework::post_to_main([error = std::move(error), reply = std::move(reply)] {
      reply(error ? CommandResult::failure(*error) : CommandResult::success());
    });
  });
}

}  // namespace tessaline::services
