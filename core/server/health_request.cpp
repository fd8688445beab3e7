/*
 * Performs a single HTTP GET through libcurl's easy interface and sorts the result into an HTTP
 * status, a time-out, a refused connection or another failure with its text. Global libcurl setup
 * runs once per process; each call builds, configures and frees its own handle. An error result
 * comes only from global setup, handle creation or configuration.
 */
#include "core/server/health_request.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace tev::server {
namespace {

// Write callback that accepts every byte without storing it, so the transfer continues while the
// body is dropped.
size_t discard_body(char*, size_t size, size_t count, void*) { return size * count; }

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

}  // namespace

Result<HealthOutcome, std::string> loopback_get(const std::string& url, std::chrono::nanoseconds timeout) {
  static std::once_flag global_init;
  static CURLcode global_status = CURLE_OK;
  // call_once runs global setup a single time even with concurrent callers; a failed setup is
  // remembered and fails every later call.
  std::call_once(global_init, [] { global_status = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (global_status != CURLE_OK) return fail(std::string(curl_easy_strerror(global_status)));

  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) return fail(std::string("failed to create an HTTP client handle"));
  CURL* curl = handle.get();
  long timeout_ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count());
  // A sub-millisecond time-out truncates to 0, which libcurl takes as no time-out at all, so it is
  // raised to 1 ms.
  if (timeout_ms <= 0) timeout_ms = 1;
  char error[CURL_ERROR_SIZE] = {0};
  const bool configured = curl_easy_setopt(curl, CURLOPT_URL, url.c_str()) == CURLE_OK &&
                          curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http") == CURLE_OK &&
                          curl_easy_setopt(curl, CURLOPT_NOPROXY, "*") == CURLE_OK &&
                          curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
                          curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms) == CURLE_OK &&
                          curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
                          curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard_body) == CURLE_OK &&
                          curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error) == CURLE_OK;
  if (!configured) return fail(std::string("failed to configure the HTTP client"));

  const CURLcode code = curl_easy_perform(curl);
  switch (code) {
    case CURLE_OK: {
      long status = 0;
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
      return HealthOutcome{HealthOutcome::Kind::Status, status, {}};
    }
    case CURLE_OPERATION_TIMEDOUT:
      return HealthOutcome{HealthOutcome::Kind::TimedOut, 0, {}};
    case CURLE_COULDNT_CONNECT:
      return HealthOutcome{HealthOutcome::Kind::Refused, 0, {}};
    default:
      // The error buffer holds libcurl's detailed message when it filled one; otherwise the
      // generic text for the code is used.
      return HealthOutcome{HealthOutcome::Kind::Failed, 0, error[0] != '\0' ? error : curl_easy_strerror(code)};
  }
}

}  // namespace tev::server
