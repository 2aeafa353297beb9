#include "run.hpp"

#include <pthread.h>

#include <cstring>
#include <optional>
#include <string>

#include "app_commands.hpp"
#include "context_settings.hpp"
#include "fatal.hpp"
#include "framework/shutdown.hpp"
#include "framework/start_marks.hpp"
#include "services/native_services.hpp"
#include "tessaline/application_context.hpp"

namespace tessaline {

namespace {

constexpr std::size_t kContextThreadStack = 8u * 1024u * 1024u;  // 8,388,608 bytes

struct ContextJob {
  const AssetTable* assets = nullptr;
  std::optional<ContextResult> result;
};

void* build_context(void* data) {
  pthread_setname_np(pthread_self(), "context");
  auto* job = static_cast<ContextJob*>(data);
  job->result = generated_context(*job->assets);
  if (job->result->error) fatal(job->result->error->message);
  return nullptr;
}

/// Builds the context on a thread of its own with an 8 MiB stack and waits for it.
ApplicationContext context_on_own_thread(const AssetTable& assets) {
  ContextJob job;
  job.assets = &assets;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextThreadStack);
  pthread_t thread;
  const int created = pthread_create(&thread, &attributes, build_context, &job);
  pthread_attr_destroy(&attributes);
  if (created != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(created));
  pthread_join(thread, nullptr);
  return std::move(*job.result->context);
}

}  // namespace

void run(const ProgramOptions& options) {
  auto builder_result = framework::Builder::create();
  if (!builder_result) fatal(builder_result.error());
  framework::Builder& builder = *builder_result.value();

  auto http = services::register_native_services(builder, options.http_limits, options.http_trust);
  builder.set_command_handler(invoke_handler);
  framework::mark_start_phase("services-registered");

  const ApplicationContext context = context_on_own_thread(embedded_assets());
  services::configure_native_services(*http, context);
  // A stop signal during start-up, before there is a window: nothing has started that a stop would
  // wait for, and the program ends as a stop ends it.
  if (framework::stop_requested(options.run.early_stop)) framework::end_process(0);

  auto settings = app_settings(context);
  if (!settings) fatal("Tessaline Control konnte nicht gestartet werden: " + settings.error());
  framework::mark_start_phase("configuration");
  auto application = builder.build(settings.take(), options.run);
  if (!application) fatal("Tessaline Control konnte nicht gestartet werden: " + application.error());
  application.value()->run();
}

}  // namespace tessaline
