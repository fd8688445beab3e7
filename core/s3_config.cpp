/*
 * Turns the AWS environment variables and the caller's settings into the request settings of an
 * S3Store. from_env fills the credentials, region and CA bundle. build checks the bucket and
 * region, then either parses a custom endpoint into scheme, authority and path prefix for
 * path-style addressing, or composes the virtual-host name under amazonaws.com.
 */
#include "core/s3_store.h"

#include <algorithm>

namespace tev::objstore {
namespace {

struct Endpoint {
  bool https = true;
  std::string authority;
  std::string path;  // without a trailing "/"
};

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
    return a == ((b >= 'A' && b <= 'Z') ? static_cast<char>(b - 'A' + 'a') : b);
  });
}

// Endpoint texts are not repeated in errors: one may carry user information.
Result<Endpoint, std::string> parse_endpoint(std::string_view text) {
  Endpoint endpoint;
  if (starts_with_ignoring_case(text, "https://")) {
    text.remove_prefix(8);
  } else if (starts_with_ignoring_case(text, "http://")) {
    endpoint.https = false;
    text.remove_prefix(7);
  } else {
    return fail(std::string("the S3 endpoint is not an http:// or https:// URL"));
  }
  // Checked over the whole remainder, the host included, before anything is split.
  if (text.find_first_of("?#") != std::string_view::npos) {
    return fail(std::string("the S3 endpoint must not carry a query or a fragment"));
  }
  size_t slash = text.find('/');
  endpoint.authority = std::string(text.substr(0, slash));
  if (slash != std::string_view::npos) endpoint.path = std::string(text.substr(slash));
  while (!endpoint.path.empty() && endpoint.path.back() == '/') endpoint.path.pop_back();
  if (endpoint.authority.empty()) return fail(std::string("the S3 endpoint has no host"));
  if (endpoint.authority.find('@') != std::string::npos) {
    return fail(std::string("the S3 endpoint must not carry user information"));
  }
  // Bytes at or below space and at or above DEL, which covers every non-ASCII byte, are refused in
  // both the authority and the path.
  for (unsigned char c : endpoint.authority + endpoint.path) {
    if (c <= 0x20 || c >= 0x7F) return fail(std::string("the S3 endpoint holds a character that a URL cannot carry"));
  }
  return endpoint;
}

// Also true for an empty view; build refuses an empty bucket before calling it.
bool is_host_label_text(std::string_view bucket) {
  return std::all_of(bucket.begin(), bucket.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
}

}  // namespace

S3Config S3Config::from_env(const env::Environment& environment) {
  S3Config config;
  config.credentials_.access_key_id = environment.text("AWS_ACCESS_KEY_ID").value_or("");
  config.credentials_.secret_access_key = environment.text("AWS_SECRET_ACCESS_KEY").value_or("");
  config.credentials_.session_token = environment.text("AWS_SESSION_TOKEN").value_or("");
  // AWS_REGION takes precedence over AWS_DEFAULT_REGION; with neither set, the member's default
  // stays.
  if (auto region = environment.text("AWS_REGION")) {
    config.region_ = *region;
  } else if (auto fallback = environment.text("AWS_DEFAULT_REGION")) {
    config.region_ = *fallback;
  }
  config.ca_bundle_ = environment.text("AWS_CA_BUNDLE").value_or("");
  return config;
}

Result<std::unique_ptr<S3Store>, std::string> S3Config::build() const {
  if (bucket_.empty()) return fail(std::string("the S3 bucket name is empty"));
  // Bytes are compared as unsigned, so non-ASCII fails the upper bound; a slash is refused as
  // well.
  bool region_usable = !region_.empty() && std::all_of(region_.begin(), region_.end(), [](unsigned char c) {
    return c > 0x20 && c < 0x7F && c != '/';
  });
  // Without an endpoint the region becomes part of the host name, so it may hold only lowercase
  // letters, digits, hyphens and dots; with an endpoint, any printable text without a slash
  // passes.
  if (!region_usable || (!endpoint_ && !is_host_label_text(region_))) {
    return fail("the AWS region '" + region_ + "' is not a region name");
  }
  S3Store::Settings settings;
  settings.region = region_;
  settings.allow_http = allow_http_;
  settings.credentials = credentials_;
  settings.ca_bundle = ca_bundle_;
  if (endpoint_) {
    TEV_ASSIGN_OR_RETURN(Endpoint endpoint, parse_endpoint(*endpoint_));
    if (!endpoint.https && !allow_http_) {
      return fail(std::string("the S3 endpoint uses plain HTTP, which is not allowed"));
    }
    settings.base_url = (endpoint.https ? "https://" : "http://") + endpoint.authority;
    settings.host = endpoint.authority;
    // The bucket becomes the first path segment: endpoint path "/base" and bucket "b" give the
    // prefix "/base/" followed by the encoded bucket.
    settings.path_prefix = endpoint.path + "/" + sigv4::uri_encode(bucket_, false);
  } else {
    if (!is_host_label_text(bucket_)) {
      return fail("the S3 bucket name '" + bucket_ + "' cannot be part of a host name");
    }
    // Bucket "photos" in region "eu-west-1" gives host "photos.s3.eu-west-1.amazonaws.com";
    // path_prefix stays empty, so object paths start at "/".
    settings.host = bucket_ + ".s3." + region_ + ".amazonaws.com";
    settings.base_url = "https://" + settings.host;
  }
  return std::make_unique<S3Store>(std::move(settings));
}

}  // namespace tev::objstore
