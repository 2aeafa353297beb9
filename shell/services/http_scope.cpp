/*
 * Builds the URL checks the HTTP service consults before any request; a scope lives in a shared
 * const copy owned by the returned closure.
 */
#include "services/http_scope.hpp"

#include <memory>

namespace tessaline::services {

UrlScopeCheck url_scope_check(Scope scope) {
  auto shared = std::make_shared<const Scope>(std::move(scope));
  return [shared](std::string_view url) { return http_scope_admits(*shared, url); };
}

UrlScopeCheck fetch_scope_check(const ResolvedGrants& grants) {
  auto fetch = grants.allowed_commands.find("plugin:http|fetch");
  if (fetch != grants.allowed_commands.end()) {
    for (const CommandGrant& grant : fetch->second) {
      // Grants without a scope id are skipped; the first whose scope is found decides.
      if (!grant.scope_id) continue;
      auto scope = grants.command_scopes.find(*grant.scope_id);
      if (scope != grants.command_scopes.end()) return url_scope_check(scope->second);
    }
  }
  return [](std::string_view) { return false; };
}

}  // namespace tessaline::services
