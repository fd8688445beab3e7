/*
 * Picks the HTTP bearer token for a Mird repository from the JSON lines of the tool's auth
 * listing. select_http_token reads each line as JSON and keeps only "authIdentity" events that
 * match the resource, user, expiry and host. Host matching goes through
 * authorized_domains_name_host. Several matching events are accepted only when they carry the same
 * token.
 */
#include "core/mird_token.h"

#include "core/mird_events.h"
#include "core/output_lines.h"
#include "core/text.h"

namespace tev {
namespace {

// Only ASCII letters are folded; other bytes, including UTF-8 sequences, are left unchanged.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool string_member_equals(const json::Value& data, const char* member, std::string_view expected) {
  auto found = data.find(member);
  return found != data.end() && found->is_string() && found->get_ref<const std::string&>() == expected;
}

// A missing, non-integer or negative "expires" counts as expired. A value equal to now_ms is also
// expired, since the test is strictly greater.
bool unexpired(const json::Value& data, uint64_t now_ms) {
  auto found = data.find("expires");
  if (found == data.end()) return false;
  if (found->is_number_unsigned()) return found->get<uint64_t>() > now_ms;
  if (found->is_number_integer()) {
    const int64_t value = found->get<int64_t>();
    return value >= 0 && static_cast<uint64_t>(value) > now_ms;
  }
  return false;
}

}  // namespace

// For example, with the list " Example.com, ,dev.io" and the host "API.example.COM", the lowered
// host ends with ".example.com", so the result is true. Empty pieces are skipped.
bool authorized_domains_name_host(std::string_view authorized_domains, std::string_view host) {
  const std::string lower_host = ascii_lower(host);
  size_t start = 0;
  // Using <= lets the final piece after the last comma, and an empty list, be examined. Once comma
  // equals size, start becomes size + 1 and the loop ends.
  while (start <= authorized_domains.size()) {
    size_t comma = authorized_domains.find(',', start);
    if (comma == std::string_view::npos) comma = authorized_domains.size();
    const std::string piece =
        ascii_lower(text::trim_unicode_whitespace(authorized_domains.substr(start, comma - start)));
    if (!piece.empty() && (lower_host == piece || lower_host.ends_with("." + piece))) return true;
    start = comma + 1;
  }
  return false;
}

TevResult<std::optional<std::string>> select_http_token(std::string_view auth_list_output, std::string_view resource,
                                                        std::string_view user_id, std::string_view host,
                                                        uint64_t now_ms) {
  std::optional<std::string> selected;
  for (std::string_view line : split_output_lines(auth_list_output)) {
    if (text::trim_unicode_whitespace(line).empty()) continue;
    auto value = parse_json_line(line);
    // One malformed line fails the whole listing, even when other lines would match.
    if (!value) return fail(TevError::vcs("invalid Mird identity response"));
    if (!value->is_object() || !string_member_equals(*value, "tagName", "authIdentity")) continue;
    auto data_member = value->find("data");
    if (data_member == value->end() || !data_member->is_object()) continue;
    const json::Value& data = *data_member;
    // Both members must be strings exactly equal to the arguments; there is no case folding.
    if (!string_member_equals(data, "resource", resource) || !string_member_equals(data, "userId", user_id)) continue;
    if (!unexpired(data, now_ms)) continue;
    auto domains = data.find("authorizedDomains");
    const std::string domain_list =
        domains != data.end() && domains->is_string() ? domains->get<std::string>() : std::string();
    if (!authorized_domains_name_host(domain_list, host)) continue;
    auto token = data.find("token");
    if (token == data.end() || !token->is_string() || token->get_ref<const std::string&>().empty()) continue;
    const std::string& text = token->get_ref<const std::string&>();
    // Seeing the same token again is allowed. A second, different token fails without showing
    // either value.
    if (!selected) {
      selected = text;
    } else if (*selected != text) {
      return fail(TevError::vcs("ambiguous Mird repository credentials; run tev auth login"));
    }
  }
  return selected;
}

}  // namespace tev
