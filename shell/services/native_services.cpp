/*
 * Builds the dialog, fs, http and notification services, registers them on the builder and returns
 * the HTTP service so it can be configured later. The HTTP service can only be configured once the
 * application context exists.
 */
#include "services/native_services.hpp"

#include "services/dialog_service.hpp"
#include "services/fs_service.hpp"
#include "services/http_scope.hpp"
#include "services/notification_service.hpp"
#include "services/save_grants.hpp"

namespace tessaline::services {

std::shared_ptr<HttpService> register_native_services(framework::Builder& builder, HttpLimits http_limits,
                                                      HttpTrust http_trust) {
  // One set of grants is handed to both the dialog and the file service. A path chosen in the save
  // dialog is therefore visible to the file service through the same object.
  auto grants = std::make_shared<SaveGrants>();
  auto http = std::make_shared<HttpService>(http_limits, std::move(http_trust));
  builder.register_service(std::make_shared<DialogService>(grants, builder.window_provider()));
  builder.register_service(std::make_shared<FsService>(builder.workers(), grants));
  builder.register_service(http);
  builder.register_service(std::make_shared<NotificationService>());
  return http;
}

void configure_native_services(HttpService& http, const ApplicationContext& context) {
  // The cookie folder is derived from the application's identifier and the URL scope from the
  // window's capability. Neither is known when the services are registered, so this step has to
  // come after registration.
  http.configure(framework::Builder::data_directory(context.configuration.identifier),
                 fetch_scope_check(context.capability));
}

}  // namespace tessaline::services
