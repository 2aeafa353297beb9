#include "run.hpp"

#include <pthread.h>

#include <cstring>
#include <optional>
#include <string>

#include "app_commands.hpp"
#include "context_settings.hpp"
#include "fatal.hpp"
#include "framework/deferred_service.hpp"
#include "services/dialog_service.hpp"
#include "services/fs_service.hpp"
#include "services/http_scope.hpp"
#include "services/http_service.hpp"
#include "services/notification_service.hpp"
#include "services/save_grants.hpp"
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

void run(const framework::RunOptions& options) {
  auto builder_result = framework::Builder::create();
  if (!builder_result) fatal(builder_result.error());
  framework::Builder& builder = *builder_result.value();

  // Built on its own thread below; the HTTP service takes the window's URL scope from it when the
  // application starts its services.
  std::optional<ApplicationContext> built;
  auto save_grants = std::make_shared<services::SaveGrants>();
  builder.register_service(std::make_shared<services::DialogService>(save_grants, builder.window_provider()));
  builder.register_service(std::make_shared<services::FsService>(builder.workers(), save_grants));
  builder.register_service(std::make_shared<framework::DeferredService>(
      "http", [&built, &builder](const framework::ServiceEnvironment& environment) {
        return std::make_unique<services::HttpService>(builder.workers(), environment.data_directory,
                                                       services::fetch_scope_check(built->capability));
      }));
  builder.register_service(std::make_shared<services::NotificationService>());

  builder.set_command_handler(invoke_handler);

  built = context_on_own_thread(embedded_assets());
  const ApplicationContext& context = *built;

  auto settings = app_settings(context);
  if (!settings) fatal("Tessaline Control konnte nicht gestartet werden: " + settings.error());
  auto application = builder.build(settings.take(), options);
  if (!application) fatal("Tessaline Control konnte nicht gestartet werden: " + application.error());
  application.value()->run();
}

}  // namespace tessaline
