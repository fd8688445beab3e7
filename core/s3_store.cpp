/*
 * Performs S3 HEAD and PUT requests through libcurl. head and put build the object's path, then
 * perform creates a fresh easy handle, signs method, path, host, date, payload hash and any
 * session token with SigV4, and runs the request. It collects a capped response body and, for PUT,
 * reads the caller's bytes through a callback. Statuses are mapped afterwards: 404 becomes
 * not-found for HEAD, and any other non-2xx becomes an error whose text takes only Code and
 * Message from the XML body.
 */
#include "core/s3_store.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

#include "core/text.h"

namespace tev::objstore {
namespace {

// Error bodies are read only for their code and message; anything beyond this is dropped.
constexpr size_t kMaxErrorBody = 64 * 1024;
// Passed as CURLOPT_UPLOAD_BUFFERSIZE, so libcurl asks read_body for pieces of up to 1 MiB.
constexpr size_t kUploadBuffer = 1 << 20;
// Signed as the payload hash of HEAD requests, which carry no body.
const std::string kEmptyPayloadSha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// call_once runs the process-wide libcurl initialisation exactly once, however many requests start
// together.
void ensure_curl_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Upload {
  std::span<const uint8_t> data;
  size_t offset = 0;
};

// Copies the smaller of the buffer libcurl offers and what is left; once offset reaches the end it
// returns 0, which ends the upload. With 3 MiB of data and 1 MiB buffers, it returns 1 MiB three
// times, then 0.
size_t read_body(char* buffer, size_t size, size_t count, void* user) {
  auto* upload = static_cast<Upload*>(user);
  size_t length = std::min(size * count, upload->data.size() - upload->offset);
  std::copy_n(upload->data.data() + upload->offset, length, buffer);
  upload->offset += length;
  return length;
}

// Appends within the capacity reserved before the transfer: nothing is allocated while
// libcurl, which no exception may cross, is on the stack.
size_t collect_body(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  size_t length = size * count;
  // Returns the full length even when it drops bytes, because a smaller return makes libcurl abort
  // the transfer. If 70 KiB arrive at once, 64 KiB are kept.
  if (body->size() < kMaxErrorBody) body->append(data, std::min(length, kMaxErrorBody - body->size()));
  return length;
}

// Entities are matched left to right and a replacement is never scanned again, so "&amp;lt;"
// becomes "&lt;", not "<"; any other '&' is copied unchanged.
std::string xml_unescape(std::string_view text) {
  static const std::pair<std::string_view, char> kEntities[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& [entity, c] : kEntities) {
      if (text.substr(i, entity.size()) == entity) {
        out += c;
        i += entity.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

// The text of the first <name> element. Only Code and Message are ever taken from an
// error body: S3 also echoes the string to sign and the canonical request there.
std::string xml_element(std::string_view body, std::string_view name) {
  std::string open = "<" + std::string(name) + ">";
  std::string close = "</" + std::string(name) + ">";
  size_t start = body.find(open);
  // A missing opening or closing tag yields an empty string, which status_failure treats as
  // absent.
  if (start == std::string_view::npos) return {};
  start += open.size();
  size_t end = body.find(close, start);
  if (end == std::string_view::npos) return {};
  return text::lossy_utf8(xml_unescape(body.substr(start, end - start)));
}

// Status 403 with Code AccessDenied and Message "Access Denied" gives "S3 PUT of 'k' failed with
// HTTP status 403: AccessDenied - Access Denied"; a message with no code follows ": " instead.
std::string status_failure(const std::string& what, long status, std::string_view body) {
  std::string code = xml_element(body, "Code");
  std::string message = xml_element(body, "Message");
  std::string out = what + " failed with HTTP status " + std::to_string(status);
  if (!code.empty()) out += ": " + code;
  if (!message.empty()) out += (code.empty() ? ": " : " - ") + message;
  return out;
}

struct Exchange {
  long status = 0;
  // Stays -1 when the server reports no length; head clamps that to 0.
  curl_off_t content_length = -1;
  std::string body;
};

// One signed request on a fresh handle; a transport failure is returned as curl's text.
Result<Exchange, std::string> perform(const S3Store::Settings& settings, const std::string& method,
                                      const std::string& path, std::span<const uint8_t> payload,
                                      const std::string& payload_sha256, bool upload) {
  // Checked before any handle exists, so missing credentials surface at the first request rather
  // than in build.
  if (settings.credentials.access_key_id.empty() || settings.credentials.secret_access_key.empty()) {
    return fail(std::string("no AWS credentials: AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY must both be set"));
  }
  ensure_curl_initialised();
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) return fail(std::string("cannot create an HTTP request"));

  // The same amz_date goes into both the scope and the x-amz-date header, so the signed time
  // matches the time sent.
  sigv4::Scope scope{sigv4::amz_date(std::chrono::system_clock::now()), settings.region, "s3"};
  sigv4::Request request{method, path, "", {}, payload_sha256};
  request.headers = {{"host", settings.host}, {"x-amz-content-sha256", payload_sha256}, {"x-amz-date", scope.amz_date}};
  if (!settings.credentials.session_token.empty()) {
    request.headers.emplace_back("x-amz-security-token", settings.credentials.session_token);
  }
  std::string authorization = sigv4::authorization(request, scope, settings.credentials);

  curl_slist* list = nullptr;
  // Headers go out exactly as they were signed, plus Authorization. The empty "Expect:" stops
  // libcurl adding its own Expect header to uploads.
  for (const auto& [name, value] : request.headers) list = curl_slist_append(list, (name + ": " + value).c_str());
  list = curl_slist_append(list, ("Authorization: " + authorization).c_str());
  list = curl_slist_append(list, "Expect:");
  std::unique_ptr<curl_slist, HeaderListDeleter> headers(list);

  Exchange exchange;
  // Reserved before the transfer so that collect_body's appends, capped at kMaxErrorBody, never
  // need to grow the string.
  exchange.body.reserve(kMaxErrorBody);
  Upload body{payload, 0};
  char error_text[CURL_ERROR_SIZE] = {};
  std::string url = settings.base_url + path;
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // Sends the path exactly as it was encoded and signed, without libcurl normalising it.
  curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // Plain http is accepted only when allowed, in line with build's endpoint check.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, settings.allow_http ? "http,https" : "https");
  // Stops libcurl from using signals for its timeouts, which matters when requests run on several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
  // Aborts a transfer that stays below one byte per second for 60 seconds.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange.body);
  if (!settings.ca_bundle.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, settings.ca_bundle.c_str());
  if (upload) {
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(payload.size()));
    curl_easy_setopt(h, CURLOPT_READFUNCTION, read_body);
    curl_easy_setopt(h, CURLOPT_READDATA, &body);
    curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(kUploadBuffer));
  } else {
    // NOBODY makes the request a HEAD, so no response body is read.
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  }

  CURLcode code = curl_easy_perform(h);
  // The error buffer holds libcurl's more specific text when it wrote one; otherwise the generic
  // text for the code is used.
  if (code != CURLE_OK) return fail(std::string(error_text[0] != '\0' ? error_text : curl_easy_strerror(code)));
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &exchange.status);
  curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &exchange.content_length);
  return exchange;
}

}  // namespace

std::string S3Store::object_path(const Location& location) const {
  // With an empty path_prefix, key "a/b.png" yields "/" followed by the key's encoded form.
  return settings_.path_prefix + "/" + sigv4::uri_encode(location.text(), true);
}

StoreResult<ObjectMeta> S3Store::head(const Location& location) const {
  std::string what = "S3 HEAD of '" + location.text() + "'";
  // HEAD sends no payload and signs the fixed empty-payload hash.
  auto exchange = perform(settings_, "HEAD", object_path(location), {}, kEmptyPayloadSha256, false);
  if (!exchange.ok()) return fail(ObjectStoreError::other(what + " failed: " + exchange.error()));
  if (exchange->status == 404) return fail(ObjectStoreError::not_found(what + ": object not found"));
  if (exchange->status < 200 || exchange->status >= 300) {
    return fail(ObjectStoreError::other(status_failure(what, exchange->status, exchange->body)));
  }
  // The size is only reported; a server that leaves it out still has the object.
  return ObjectMeta{static_cast<uint64_t>(std::max<curl_off_t>(exchange->content_length, 0))};
}

StoreResult<void> S3Store::put(const Location& location, std::span<const uint8_t> data) const {
  std::string what = "S3 PUT of '" + location.text() + "'";
  // The whole payload is hashed before sending, so the signature covers its real SHA-256.
  auto exchange = perform(settings_, "PUT", object_path(location), data, sigv4::sha256_hex(data), true);
  if (!exchange.ok()) return fail(ObjectStoreError::other(what + " failed: " + exchange.error()));
  if (exchange->status < 200 || exchange->status >= 300) {
    return fail(ObjectStoreError::other(status_failure(what, exchange->status, exchange->body)));
  }
  return {};
}

}  // namespace tev::objstore
