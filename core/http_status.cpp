/*
 * Finds the reason phrase of an HTTP status code in a fixed table sorted by code, using binary
 * search. Codes the table does not hold, such as 306, 418, 509 or anything above 511, give no
 * phrase. The phrases are string literals, so the returned views stay valid for the whole run.
 */
#include "core/http_status.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tev::http_status {
namespace {

using Entry = std::pair<uint16_t, std::string_view>;

// Sorted by code.
constexpr std::array kPhrases = {
    Entry{100, "Continue"},
    Entry{101, "Switching Protocols"},
    Entry{102, "Processing"},
    Entry{103, "Early Hints"},
    Entry{200, "OK"},
    Entry{201, "Created"},
    Entry{202, "Accepted"},
    Entry{203, "Non-Authoritative Information"},
    Entry{204, "No Content"},
    Entry{205, "Reset Content"},
    Entry{206, "Partial Content"},
    Entry{207, "Multi-Status"},
    Entry{208, "Already Reported"},
    Entry{226, "IM Used"},
    Entry{300, "Multiple Choices"},
    Entry{301, "Moved Permanently"},
    Entry{302, "Found"},
    Entry{303, "See Other"},
    Entry{304, "Not Modified"},
    Entry{305, "Use Proxy"},
    Entry{307, "Temporary Redirect"},
    Entry{308, "Permanent Redirect"},
    Entry{400, "Bad Request"},
    Entry{401, "Unauthorized"},
    Entry{402, "Payment Required"},
    Entry{403, "Forbidden"},
    Entry{404, "Not Found"},
    Entry{405, "Method Not Allowed"},
    Entry{406, "Not Acceptable"},
    Entry{407, "Proxy Authentication Required"},
    Entry{408, "Request Timeout"},
    Entry{409, "Conflict"},
    Entry{410, "Gone"},
    Entry{411, "Length Required"},
    Entry{412, "Precondition Failed"},
    Entry{413, "Content Too Large"},
    Entry{414, "URI Too Long"},
    Entry{415, "Unsupported Media Type"},
    Entry{416, "Range Not Satisfiable"},
    Entry{417, "Expectation Failed"},
    Entry{421, "Misdirected Request"},
    Entry{422, "Unprocessable Content"},
    Entry{423, "Locked"},
    Entry{424, "Failed Dependency"},
    Entry{425, "Too Early"},
    Entry{426, "Upgrade Required"},
    Entry{428, "Precondition Required"},
    Entry{429, "Too Many Requests"},
    Entry{431, "Request Header Fields Too Large"},
    Entry{451, "Unavailable For Legal Reasons"},
    Entry{500, "Internal Server Error"},
    Entry{501, "Not Implemented"},
    Entry{502, "Bad Gateway"},
    Entry{503, "Service Unavailable"},
    Entry{504, "Gateway Timeout"},
    Entry{505, "HTTP Version Not Supported"},
    Entry{506, "Variant Also Negotiates"},
    Entry{507, "Insufficient Storage"},
    Entry{508, "Loop Detected"},
    Entry{510, "Not Extended"},
    Entry{511, "Network Authentication Required"},
};

}  // namespace

std::optional<std::string_view> reason_phrase(uint16_t code) {
  // lower_bound only works if the table is in ascending order of code. An entry out of order could
  // make a lookup miss a code the table holds. The comparator sets an entry against the bare code,
  // so the search lands on the first entry whose code is not less than the one asked for.
  auto it = std::lower_bound(kPhrases.begin(), kPhrases.end(), code,
                             [](const Entry& entry, uint16_t c) { return entry.first < c; });
  // Landing past the end (600) or on a larger code (418 lands on 421) means the code has no entry.
  // Only an exact match returns a phrase.
  if (it == kPhrases.end() || it->first != code) return std::nullopt;
  return it->second;
}

}  // namespace tev::http_status
