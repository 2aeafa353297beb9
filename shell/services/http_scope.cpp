#include "services/http_scope.hpp"

#include <memory>

namespace tessaline::services {

UrlScopeCheck url_scope_check(Scope scope) {
  auto shared = std::make_shared<const Scope>(std::move(scope));
  return [shared](std::string_view url) { return http_scope_admits(*shared, url); };
}

}  // namespace tessaline::services
