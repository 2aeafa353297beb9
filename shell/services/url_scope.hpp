#pragma once

#include <functional>
#include <string_view>

namespace tessaline::services {

/// Whether the window's HTTP scope admits an absolute URL. The HTTP service asks it before every
/// connection (the first request and each redirect), with the URL in the normalised form it is
/// about to connect to. Called from worker threads too: it must not touch mutable shared state.
using UrlScopeCheck = std::function<bool(std::string_view url)>;

}  // namespace tessaline::services
