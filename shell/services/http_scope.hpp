#pragma once

#include "services/url_scope.hpp"
#include "tessaline/grants.hpp"

namespace tessaline::services {

/// The HTTP service's check for one scope of the window's grants (the scope of `plugin:http|fetch`).
/// The scope is copied: the check stands on its own and may be called from any thread.
UrlScopeCheck url_scope_check(Scope scope);

/// The check for the scope that the window's grants give `plugin:http|fetch`. Without such a
/// scope nothing is admitted: the service then reaches no address at all.
UrlScopeCheck fetch_scope_check(const ResolvedGrants& grants);

}  // namespace tessaline::services
