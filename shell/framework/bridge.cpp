/*
 * Checks each page message and sends it to its handler, with one answer per message. handle first
 * wraps the reply with reply_once, parses the text and, when bridge calls are marked, wraps the
 * reply again to record timing. It then attaches any handed-over bytes and checks the window label
 * and the page origin. Application commands run on the serial command queue, and their answer is
 * posted to the main loop. Plugin commands must pass the grant check; they then go to a service by
 * name, else to the framework core, else they are not found.
 */
#include "framework/bridge.hpp"

#include <algorithm>
#include <exception>
#include <mutex>

#include "framework/answer_encoding.hpp"
#include "framework/bridge_message.hpp"
#include "framework/bridge_protocol.hpp"
#include "framework/main_thread.hpp"
#include "framework/start_marks.hpp"

namespace tessaline::framework {

namespace {

// Shared by every copy of the Reply that reply_once returns. The mutex makes the first answer win
// even across threads, and the destructor runs only when the last copy is gone.
class OnceState {
 public:
  explicit OnceState(Reply reply) : reply_(std::move(reply)) {}
  ~OnceState() {
    if (!reply_) return;
    // Dropped unanswered (possibly on a worker thread): answer on the main loop.
    post_to_main(
        [reply = std::move(reply_)] { reply(CommandResult::failure("command ended without an answer")); });
  }
  OnceState(const OnceState&) = delete;
  OnceState& operator=(const OnceState&) = delete;

  void answer(CommandResult result) {
    Reply reply;
    {
      std::lock_guard lock(mutex_);
      reply = std::move(reply_);
      // A moved-from std::function is only valid, not surely empty, so it is emptied here to make
      // later answers no-ops.
      reply_ = nullptr;
    }
    // Called outside the lock, so a reply that takes long or answers again does not run while the
    // mutex is held.
    if (reply) reply(std::move(result));
  }

 private:
  std::mutex mutex_;
  Reply reply_;
};

/// The failure for the exception in flight, which a command's handler let through: its text, or for
/// anything that is no std::exception, that the command failed. Called only inside a catch block.
CommandResult failure_of_current_exception(const std::string& cmd) {
  // Rethrows the exception being handled so that it can be sorted by type; outside a catch block
  // this would call std::terminate.
  try {
    throw;
  } catch (const std::exception& e) {
    return CommandResult::failure(e.what());
  } catch (...) {
    return CommandResult::failure("command " + cmd + " failed");
  }
}

/// Puts `bytes` into the message's arguments: no value, or the refusal text when the command takes
/// no bytes in that argument or the text holds it already.
std::optional<std::string> take_bytes(BridgeMessage& message, ByteArgument bytes) {
  // The command and the member must appear together in one entry of kByteArguments. With the table
  // as it stands, only `data` of plugin:fs|write_file is taken.
  const bool takes = std::any_of(bridge::kByteArguments.begin(), bridge::kByteArguments.end(),
                                 [&](const bridge::ByteArgument& entry) {
                                   return entry.command == message.cmd && entry.member == bytes.member;
                                 });
  if (!takes) {
    return "bridge message refused: " + message.cmd + " takes no bytes in `" + valid_utf8(bytes.member) + "`";
  }
  if (message.args.contains(bytes.member)) {
    return "bridge message refused: the argument `" + valid_utf8(bytes.member) + "` of " + message.cmd +
           " is given twice";
  }
  // Stored as a JSON binary value, so the bytes are never turned into text.
  message.args[bytes.member] = nlohmann::json::binary(std::move(bytes.bytes));
  return std::nullopt;
}

}  // namespace

Reply reply_once(Reply reply) {
  auto state = std::make_shared<OnceState>(std::move(reply));
  return [state](CommandResult result) { state->answer(std::move(result)); };
}

Bridge::Bridge(Settings settings, SerialQueue& commands)
    : settings_(std::move(settings)), commands_(commands) {}

Service* Bridge::service(std::string_view name) const {
  for (const auto& s : settings_.services) {
    if (s->name() == name) return s.get();
  }
  return nullptr;
}

void Bridge::handle(std::string_view text, const InvokeOrigin& origin, Reply raw_reply,
                    std::optional<ByteArgument> bytes) const {
  // Zero stands for "not marked", and the check below depends on it.
  const long long received = bridge_calls_marked() ? mark_clock_ns() : 0;
  // Wrapped first, so that every return below answers once, and a reply lost on a worker thread
  // still answers.
  Reply reply = reply_once(std::move(raw_reply));
  auto message = parse_bridge_message(text, settings_.invoke_key);
  // A message that fails to parse is answered before the timing wrapper exists, so it is never
  // marked.
  if (!message) return reply(CommandResult::failure(message.error()));
  const std::string& cmd = message.value().cmd;
  if (received != 0) {
    reply = [reply = std::move(reply), cmd, received](CommandResult result) {
      // ok is read before result is moved away; the mark is recorded after the page has been
      // answered.
      const bool ok = result.ok();
      reply(std::move(result));
      mark_bridge_call(cmd, ok, received);
    };
  }
  // The bytes are attached only after the key has passed, and before the window and page checks.
  if (bytes) {
    if (auto refused = take_bytes(message.value(), std::move(*bytes)))
      return reply(CommandResult::failure(std::move(*refused)));
  }
  if (origin.window_label != settings_.window_label) {
    return reply(CommandResult::failure("bridge message refused: window \"" + origin.window_label +
                                        "\" may not call " + cmd));
  }
  if (!origin.local_page) {
    return reply(CommandResult::failure("bridge message refused: the page " + origin.page_url +
                                        " is not served by the application"));
  }

  const auto route = route_command(cmd);
  switch (route.kind) {
    case CommandRoute::Kind::malformed:
      return reply(CommandResult::failure(refusal::not_found(cmd)));
    case CommandRoute::Kind::application: {
      if (!settings_.app_commands) return reply(CommandResult::failure(refusal::not_found(cmd)));
      // The task gets its own copies of the handler, the command, the origin and the reply, and
      // takes ownership of the arguments. A thrown exception becomes a failure, no value becomes
      // "not found", and the answer always goes back through the main loop.
      commands_.submit(
          [handler = settings_.app_commands, cmd, origin, args = std::move(message.value().args), reply] {
            std::optional<CommandResult> result;
            try {
              result = handler(origin, cmd, args);
            } catch (...) {
              result = failure_of_current_exception(cmd);
            }
            if (!result) result = CommandResult::failure(refusal::not_found(cmd));
            post_to_main([reply, result = std::move(*result)]() mutable { reply(std::move(result)); });
          });
      return;
    }
    case CommandRoute::Kind::plugin:
      break;
  }

  // Without a grant check configured, every plugin command is refused.
  if (!settings_.grants) return reply(CommandResult::failure(refusal::not_allowed(cmd)));
  if (auto refused = settings_.grants(cmd, origin)) return reply(CommandResult::failure(std::move(*refused)));
  // Services are searched before the core, so a service whose name equals a core source takes its
  // commands.
  if (Service* target = service(route.source)) {
    try {
      // The service may answer later. If it throws after it has already answered, reply_once
      // ignores the second answer.
      target->invoke(route.command, message.value().args, origin, reply);
    } catch (...) {
      reply(failure_of_current_exception(cmd));
    }
    return;
  }
  if (is_core_source(route.source)) {
    // Core commands are answered at once and get no arguments from the message.
    return reply(invoke_core_command(route.source, route.command, settings_.app, settings_.window));
  }
  reply(CommandResult::failure(refusal::not_found(cmd)));
}

}  // namespace tessaline::framework
