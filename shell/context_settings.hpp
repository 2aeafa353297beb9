#pragma once

// Hands the compiled-in application context to the framework in the framework's own terms.

#include "framework/application.hpp"
#include "tessaline/application_context.hpp"

namespace tessaline {

/// The framework's settings for `context`, which must outlive them (the grants and the assets are
/// referenced, not copied). Fails when the configuration names no window.
framework::Result<framework::AppSettings> app_settings(const ApplicationContext& context);

}  // namespace tessaline
