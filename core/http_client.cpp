#include "core/http_client.h"

#include <curl/curl.h>
#include <cxxabi.h>

#include <array>
#include <exception>
#include <mutex>
#include <new>

namespace tev::http {
namespace {

std::string curl_text(CURLcode code) { return curl_easy_strerror(code); }

}  // namespace

bool is_valid_header_value(std::string_view value) {
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\t') continue;
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// What every request of one client shares: name lookups and TLS sessions (through a
// share handle, locked per kind of data), and the idle multi handles whose connection
// caches keep connections open between requests. Connections are deliberately not put
// into the share handle: libcurl does not support using one connection cache from
// several threads at once, while a multi handle is only ever used by one request.
struct Client::Shared {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  std::mutex idle_mutex;
  std::vector<CURLM*> idle;

  ~Shared() {
    for (CURLM* multi : idle) curl_multi_cleanup(multi);
    if (share != nullptr) curl_share_cleanup(share);
  }

  CURLM* take_multi() {
    {
      std::lock_guard lock(idle_mutex);
      if (!idle.empty()) {
        CURLM* multi = idle.back();
        idle.pop_back();
        return multi;
      }
    }
    return curl_multi_init();
  }

  // Called by a transfer's destructor, where nothing may throw: a handle the list has no
  // room for is cleaned up instead of kept.
  void give_back(CURLM* multi) noexcept {
    std::lock_guard lock(idle_mutex);
    try {
      idle.push_back(multi);
    } catch (const std::bad_alloc&) {
      curl_multi_cleanup(multi);
    }
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Shared*>(self)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) { static_cast<Shared*>(self)->locks[data].unlock(); }
};

// One request from sending to the end of its body. The easy handle's callbacks keep
// their state here, so the object stays at one address (it lives behind a pointer).
struct Response::Transfer {
  Client::Shared* shared = nullptr;
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  char error[CURL_ERROR_SIZE] = {0};

  bool head_complete = false;
  uint16_t status = 0;
  std::optional<uint64_t> length;

  bool body_started = false;
  const PieceSink* sink = nullptr;
  bool stopped = false;
  // What the sink threw (running out of memory, say), thrown again once libcurl has
  // returned: no exception may cross it.
  std::exception_ptr sink_fault;

  bool done = false;
  CURLcode result = CURLE_OK;

  ~Transfer() {
    if (easy != nullptr) {
      if (multi != nullptr) curl_multi_remove_handle(multi, easy);
      curl_easy_cleanup(easy);
    }
    if (multi != nullptr) shared->give_back(multi);
    curl_slist_free_all(headers);
  }

  std::string failure_text() const { return error[0] != '\0' ? std::string(error) : curl_text(result); }

  // Runs the transfer until `reached()` holds or the transfer has ended.
  template <class Until>
  Result<void, std::string> drive(Until reached) {
    while (true) {
      int running = 0;
      CURLMcode code = curl_multi_perform(multi, &running);
      if (code != CURLM_OK) return fail(std::string(curl_multi_strerror(code)));
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE) {
          done = true;
          result = message->data.result;
        }
      }
      if (done || reached()) return {};
      code = curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
      if (code != CURLM_OK) return fail(std::string(curl_multi_strerror(code)));
    }
  }

  // A head ends with an empty line; informational (1xx) heads are followed by another.
  static size_t on_header(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const std::string_view line(data, size * count);
    if (line == "\r\n" || line == "\n") {
      long code = 0;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
      if (code >= 200 || code < 100) {
        t->head_complete = true;
        t->status = static_cast<uint16_t>(code);
        curl_off_t announced = -1;
        curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (announced >= 0) t->length = static_cast<uint64_t>(announced);
      }
    }
    return size * count;
  }

  // Until the body is asked for, its first piece stays with libcurl (the transfer pauses).
  static size_t on_body(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    if (t->sink == nullptr) return CURL_WRITEFUNC_PAUSE;
    try {
      if ((*t->sink)(std::string_view(data, size * count))) return size * count;
    } catch (const abi::__forced_unwind&) {
      throw;  // a cancelled thread unwinds on, as it must
    } catch (...) {
      t->sink_fault = std::current_exception();
    }
    t->stopped = true;
    return 0;
  }
};

Client::Client(ClientSettings settings, std::unique_ptr<Shared> shared)
    : settings_(settings), shared_(std::move(shared)) {}

Client::~Client() = default;

Result<std::unique_ptr<Client>, std::string> Client::create(ClientSettings settings) {
  // The client is made once for the process and a failure is kept: the shared state running
  // out of memory throws instead, so that a later call makes it again.
  const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) return fail(curl_text(global));
  auto shared = std::make_unique<Shared>();
  shared->share = curl_share_init();
  if (shared->share == nullptr) throw std::bad_alloc();
  CURLSHcode code = curl_share_setopt(shared->share, CURLSHOPT_LOCKFUNC, &Shared::lock);
  if (code == CURLSHE_OK) code = curl_share_setopt(shared->share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
  if (code == CURLSHE_OK) code = curl_share_setopt(shared->share, CURLSHOPT_USERDATA, shared.get());
  if (code == CURLSHE_OK) code = curl_share_setopt(shared->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  if (code == CURLSHE_OK) code = curl_share_setopt(shared->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  if (code == CURLSHE_NOMEM) throw std::bad_alloc();
  if (code != CURLSHE_OK) return fail(std::string(curl_share_strerror(code)));
  return std::unique_ptr<Client>(new Client(settings, std::move(shared)));
}

Result<Response, std::string> Client::post(const Request& request) const {
  for (const Header& header : request.headers) {
    if (!is_valid_header_value(header.value)) {
      return fail("invalid value for the HTTP header '" + header.name + "'");
    }
  }

  auto transfer = std::make_unique<Response::Transfer>();
  Response::Transfer& t = *transfer;
  t.shared = shared_.get();
  t.multi = shared_->take_multi();
  if (t.multi == nullptr) return fail(std::string("failed to create an HTTP transfer"));
  t.easy = curl_easy_init();
  if (t.easy == nullptr) return fail(std::string("failed to create an HTTP transfer"));
  for (const Header& header : request.headers) {
    curl_slist* appended = curl_slist_append(t.headers, (header.name + ": " + header.value).c_str());
    if (appended == nullptr) return fail(std::string("out of memory"));
    t.headers = appended;
  }

  CURL* easy = t.easy;
  const auto set = [&](CURLoption option, auto value) { return curl_easy_setopt(easy, option, value) == CURLE_OK; };
  const bool configured =
      set(CURLOPT_ERRORBUFFER, t.error) && set(CURLOPT_URL, request.url.c_str()) &&
      set(CURLOPT_PROTOCOLS_STR, "http,https") && set(CURLOPT_FOLLOWLOCATION, 0L) &&
      set(CURLOPT_SSL_VERIFYPEER, 1L) && set(CURLOPT_SSL_VERIFYHOST, 2L) && set(CURLOPT_NOSIGNAL, 1L) &&
      set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connect_timeout.count())) &&
      set(CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.total_timeout.count())) &&
      set(CURLOPT_SHARE, shared_->share) && set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) &&
      set(CURLOPT_POST, 1L) &&
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size())) &&
      set(CURLOPT_COPYPOSTFIELDS, request.body.c_str()) && set(CURLOPT_HTTPHEADER, t.headers) &&
      set(CURLOPT_HEADERFUNCTION, &Response::Transfer::on_header) && set(CURLOPT_HEADERDATA, &t) &&
      set(CURLOPT_WRITEFUNCTION, &Response::Transfer::on_body) && set(CURLOPT_WRITEDATA, &t);
  if (!configured) return fail(std::string("failed to configure the HTTP transfer"));

  const CURLMcode added = curl_multi_add_handle(t.multi, easy);
  if (added != CURLM_OK) {
    curl_easy_cleanup(easy);
    t.easy = nullptr;
    return fail(std::string(curl_multi_strerror(added)));
  }
  TEV_TRY(t.drive([&t] { return t.head_complete; }));
  if (!t.head_complete) {
    if (t.result == CURLE_OK) return fail(std::string("the server sent no response"));
    return fail(t.failure_text());
  }
  return Response(std::move(transfer));
}

Response::Response(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;

uint16_t Response::status() const { return transfer_->status; }

std::optional<uint64_t> Response::announced_length() const { return transfer_->length; }

Result<Response::BodyEnd, std::string> Response::read_body(const PieceSink& sink) {
  Transfer& t = *transfer_;
  if (t.body_started) return fail(std::string("the body has already been read"));
  t.body_started = true;
  t.sink = &sink;
  auto outcome = [&t]() -> Result<BodyEnd, std::string> {
    if (!t.done) {
      const CURLcode resumed = curl_easy_pause(t.easy, CURLPAUSE_CONT);
      if (t.stopped) return BodyEnd::Stopped;
      if (resumed != CURLE_OK) return fail(curl_text(resumed));
      TEV_TRY(t.drive([] { return false; }));
    }
    if (t.stopped) return BodyEnd::Stopped;
    if (t.result != CURLE_OK) return fail(t.failure_text());
    return BodyEnd::Complete;
  }();
  // The sink belongs to the caller; a transfer left unfinished must not reach it later.
  t.sink = nullptr;
  if (t.sink_fault) std::rethrow_exception(std::exchange(t.sink_fault, nullptr));
  return outcome;
}

}  // namespace tev::http
