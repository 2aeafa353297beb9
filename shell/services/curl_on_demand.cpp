// libcurl for the program, loaded at its first use instead of at the program's start. The HTTP
// client (http_transfer.cpp) calls libcurl's functions as usual; in the program they end here, and
// the first call loads the library and looks its functions up. Nothing before the window's first
// paint needs HTTP (the first request is the sign-in), while loading libcurl with the libraries it
// links (TLS, LDAP, SSH, RTMP, SASL, GnuTLS and its PKCS #11 modules) and running their start-up code
// takes tens of milliseconds that every start would otherwise spend before main().
//
// Only the functions the client calls are here, each with libcurl's own signature; those that take
// one argument of the option's kind after the option (setopt, getinfo) read it by the kind libcurl
// gives the option's number and pass it on as such. Tests, benchmarks and fuzz targets link libcurl
// itself. A library that cannot be loaded ends the program with the loader's reason, as a missing
// library at the program's start would.

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <string>

#include "fatal.hpp"

namespace {

/// libcurl's ABI name: the one the program was built against.
constexpr const char* kLibrary = "libcurl.so.4";

struct Curl {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_free) free;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  CURLMcode (*multi_setopt)(CURLM*, CURLMoption, ...);
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_wakeup) multi_wakeup;
  decltype(&::curl_share_init) share_init;
  decltype(&::curl_share_cleanup) share_cleanup;
  CURLSHcode (*share_setopt)(CURLSH*, CURLSHoption, ...);
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
};

template <typename Function>
void look_up(void* library, const char* name, Function& function) {
  dlerror();
  void* address = dlsym(library, name);
  if (address == nullptr) {
    const char* reason = dlerror();
    tessaline::fatal(std::string(kLibrary) + ": " + (reason != nullptr ? reason : name));
  }
  function = reinterpret_cast<Function>(address);
}

/// The library's functions, loaded once (thread-safe: the first call of any thread loads them).
const Curl& curl() {
  static const Curl loaded = [] {
    void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* reason = dlerror();
      tessaline::fatal(reason != nullptr ? reason : std::string(kLibrary) + " cannot be loaded");
    }
    Curl c{};
    look_up(library, "curl_global_init", c.global_init);
    look_up(library, "curl_easy_strerror", c.easy_strerror);
    look_up(library, "curl_free", c.free);
    look_up(library, "curl_easy_init", c.easy_init);
    look_up(library, "curl_easy_cleanup", c.easy_cleanup);
    look_up(library, "curl_easy_setopt", c.easy_setopt);
    look_up(library, "curl_easy_getinfo", c.easy_getinfo);
    look_up(library, "curl_slist_append", c.slist_append);
    look_up(library, "curl_slist_free_all", c.slist_free_all);
    look_up(library, "curl_multi_init", c.multi_init);
    look_up(library, "curl_multi_cleanup", c.multi_cleanup);
    look_up(library, "curl_multi_setopt", c.multi_setopt);
    look_up(library, "curl_multi_add_handle", c.multi_add_handle);
    look_up(library, "curl_multi_remove_handle", c.multi_remove_handle);
    look_up(library, "curl_multi_perform", c.multi_perform);
    look_up(library, "curl_multi_info_read", c.multi_info_read);
    look_up(library, "curl_multi_poll", c.multi_poll);
    look_up(library, "curl_multi_wakeup", c.multi_wakeup);
    look_up(library, "curl_share_init", c.share_init);
    look_up(library, "curl_share_cleanup", c.share_cleanup);
    look_up(library, "curl_share_setopt", c.share_setopt);
    look_up(library, "curl_url", c.url);
    look_up(library, "curl_url_cleanup", c.url_cleanup);
    look_up(library, "curl_url_set", c.url_set);
    look_up(library, "curl_url_get", c.url_get);
    return c;  // the library stays loaded until the process ends
  }();
  return loaded;
}

/// Calls `function(handle, option, value)` with the one argument after `option` read by the kind
/// that libcurl gives the option's number: a long, a pointer, a function pointer or a curl_off_t.
template <typename Result, typename Handle, typename Option>
Result pass_option(Result (*function)(Handle*, Option, ...), Handle* handle, Option option,
                   va_list arguments) {
  const long number = static_cast<long>(option);
  if (number < CURLOPTTYPE_OBJECTPOINT) return function(handle, option, va_arg(arguments, long));
  if (number < CURLOPTTYPE_FUNCTIONPOINT) return function(handle, option, va_arg(arguments, void*));
  if (number < CURLOPTTYPE_OFF_T) return function(handle, option, va_arg(arguments, void (*)()));
  if (number < CURLOPTTYPE_BLOB) return function(handle, option, va_arg(arguments, curl_off_t));
  return function(handle, option, va_arg(arguments, void*));
}

}  // namespace

// libcurl's variadic functions name an enum as their last fixed parameter, so va_start starts
// after a value that the call passes promoted to an int. The ABI passes both alike (libcurl's own
// definitions, in C, read their arguments the same way); clang's warning about it has no other way
// out here, since the signatures must be libcurl's.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif

extern "C" {

CURLcode curl_global_init(long flags) { return curl().global_init(flags); }
const char* curl_easy_strerror(CURLcode code) { return curl().easy_strerror(code); }
void curl_free(void* pointer) { curl().free(pointer); }

CURL* curl_easy_init() { return curl().easy_init(); }
void curl_easy_cleanup(CURL* handle) { curl().easy_cleanup(handle); }

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  va_list arguments;
  va_start(arguments, option);
  const CURLcode result = pass_option(curl().easy_setopt, handle, option, arguments);
  va_end(arguments);
  return result;
}

CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  // Every kind of information is written through a pointer.
  va_list arguments;
  va_start(arguments, info);
  void* target = va_arg(arguments, void*);
  va_end(arguments);
  return curl().easy_getinfo(handle, info, target);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) { return curl().slist_append(list, text); }
void curl_slist_free_all(curl_slist* list) { curl().slist_free_all(list); }

CURLM* curl_multi_init() { return curl().multi_init(); }
CURLMcode curl_multi_cleanup(CURLM* multi) { return curl().multi_cleanup(multi); }

CURLMcode curl_multi_setopt(CURLM* multi, CURLMoption option, ...) {
  va_list arguments;
  va_start(arguments, option);
  const CURLMcode result = pass_option(curl().multi_setopt, multi, option, arguments);
  va_end(arguments);
  return result;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) { return curl().multi_add_handle(multi, handle); }
CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
  return curl().multi_remove_handle(multi, handle);
}
CURLMcode curl_multi_perform(CURLM* multi, int* running) { return curl().multi_perform(multi, running); }
CURLMsg* curl_multi_info_read(CURLM* multi, int* left) { return curl().multi_info_read(multi, left); }
CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd* extra, unsigned int count, int timeout_ms, int* ready) {
  return curl().multi_poll(multi, extra, count, timeout_ms, ready);
}
CURLMcode curl_multi_wakeup(CURLM* multi) { return curl().multi_wakeup(multi); }

CURLSH* curl_share_init() { return curl().share_init(); }
CURLSHcode curl_share_cleanup(CURLSH* share) { return curl().share_cleanup(share); }

CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
  // As libcurl reads them: what to share as an int, the lock functions as function pointers, the
  // rest as pointers.
  va_list arguments;
  va_start(arguments, option);
  CURLSHcode result;
  switch (option) {
    case CURLSHOPT_SHARE:
    case CURLSHOPT_UNSHARE:
      result = curl().share_setopt(share, option, va_arg(arguments, int));
      break;
    case CURLSHOPT_LOCKFUNC:
    case CURLSHOPT_UNLOCKFUNC:
      result = curl().share_setopt(share, option, va_arg(arguments, void (*)()));
      break;
    default:
      result = curl().share_setopt(share, option, va_arg(arguments, void*));
      break;
  }
  va_end(arguments);
  return result;
}

CURLU* curl_url() { return curl().url(); }
void curl_url_cleanup(CURLU* url) { curl().url_cleanup(url); }
CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* text, unsigned int flags) {
  return curl().url_set(url, part, text, flags);
}
CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** text, unsigned int flags) {
  return curl().url_get(url, part, text, flags);
}

}  // extern "C"
