#pragma once

// The four native services the page uses, created and registered in the application's order:
// dialog, fs, http, notification.

#include <memory>

#include "framework/application.hpp"
#include "services/http_service.hpp"
#include "tessaline/application_context.hpp"

namespace tessaline::services {

/// Registers dialog, fs, http and notification on `builder`. The save dialog and the file service
/// share the paths the user has chosen. Answers the HTTP service, which `configure_native_services`
/// completes once the application context exists. The program keeps the HTTP defaults; only tests
/// change them.
std::shared_ptr<HttpService> register_native_services(framework::Builder& builder,
                                                      HttpLimits http_limits = {}, HttpTrust http_trust = {});

/// Gives the HTTP service its cookie folder (the application's data directory) and the URL scope
/// of the window's grants.
void configure_native_services(HttpService& http, const ApplicationContext& context);

}  // namespace tessaline::services
