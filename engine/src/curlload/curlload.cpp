// libcurl, loaded when the first transfer needs it rather than when the
// engine starts: the library and the TLS, Kerberos and LDAP libraries it
// brings cost the engine's start-up more than everything else it does.
// The functions below stand for the few libcurl calls the engine makes;
// each forwards to libcurl's own once it is loaded. When it cannot be
// loaded, every call fails the way libcurl reports a failed start.
// The function forms, not the type-checking macros, are defined here.
#define CURL_DISABLE_TYPECHECK 1

#include "curlload/curlload.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>

namespace {

struct Api {
  void* handle = nullptr;
  CURLcode (*global_init)(long) = nullptr;
  CURL* (*easy_init)() = nullptr;
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easy_perform)(CURL*) = nullptr;
  void (*easy_cleanup)(CURL*) = nullptr;
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
  const char* (*easy_strerror)(CURLcode) = nullptr;
  curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
  void (*slist_free_all)(curl_slist*) = nullptr;
  bool ok = false;
};

template <class F>
bool bind(void* h, const char* name, F& out) {
  out = reinterpret_cast<F>(::dlsym(h, name));
  return out != nullptr;
}

const Api& api() {
  static Api a;
  static std::once_flag once;
  std::call_once(once, [] {
    void* h = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!h) return;
    a.handle = h;
    a.ok = bind(h, "curl_global_init", a.global_init) && bind(h, "curl_easy_init", a.easy_init) &&
           bind(h, "curl_easy_setopt", a.easy_setopt) && bind(h, "curl_easy_perform", a.easy_perform) &&
           bind(h, "curl_easy_cleanup", a.easy_cleanup) && bind(h, "curl_easy_getinfo", a.easy_getinfo) &&
           bind(h, "curl_easy_strerror", a.easy_strerror) && bind(h, "curl_slist_append", a.slist_append) &&
           bind(h, "curl_slist_free_all", a.slist_free_all);
  });
  return a;
}

}  // namespace

namespace curlload {

bool available() { return api().ok; }

}  // namespace curlload

extern "C" {

CURLcode curl_global_init(long flags) {
  const Api& a = api();
  return a.ok ? a.global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
  const Api& a = api();
  return a.ok ? a.easy_init() : nullptr;
}

// The value's type follows from the option's number, as libcurl itself
// reads it: a long, an object or function pointer, or a curl_off_t.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  const Api& a = api();
  if (!a.ok) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, option);
  CURLcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    long v = va_arg(ap, long);
    rc = a.easy_setopt(curl, option, v);
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    void* v = va_arg(ap, void*);
    rc = a.easy_setopt(curl, option, v);
  } else if (option < CURLOPTTYPE_OFF_T) {
    // Function pointers travel as themselves; any such type will do here.
    void (*v)() = va_arg(ap, void (*)());
    rc = a.easy_setopt(curl, option, v);
  } else if (option < CURLOPTTYPE_BLOB) {
    curl_off_t v = va_arg(ap, curl_off_t);
    rc = a.easy_setopt(curl, option, v);
  } else {
    void* v = va_arg(ap, void*);
    rc = a.easy_setopt(curl, option, v);
  }
  va_end(ap);
  return rc;
}

CURLcode curl_easy_perform(CURL* curl) {
  const Api& a = api();
  return a.ok ? a.easy_perform(curl) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* curl) {
  const Api& a = api();
  if (a.ok && curl) a.easy_cleanup(curl);
}

// Every information item is read through a pointer.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  const Api& a = api();
  if (!a.ok) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, info);
  void* out = va_arg(ap, void*);
  va_end(ap);
  return a.easy_getinfo(curl, info, out);
}

const char* curl_easy_strerror(CURLcode code) {
  const Api& a = api();
  return a.ok ? a.easy_strerror(code) : "the HTTP library (libcurl) could not be loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  const Api& a = api();
  return a.ok ? a.slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  const Api& a = api();
  if (a.ok && list) a.slist_free_all(list);
}

}  // extern "C"
