#ifndef TEV_CORE_S3_STORE_H
#define TEV_CORE_S3_STORE_H

#include <memory>
#include <optional>
#include <string>

#include "core/environment.h"
#include "core/object_store.h"
#include "core/sigv4.h"

namespace tev::objstore {

class S3Store;

// Settings of an S3 store, first read from the standard AWS variables, then adjusted by
// the caller. A custom endpoint is addressed path-style ("{endpoint}/{bucket}/{key}"),
// AWS itself virtual-host style ("https://{bucket}.s3.{region}.amazonaws.com/{key}").
class S3Config {
 public:
  // AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY, AWS_SESSION_TOKEN, AWS_REGION or else
  // AWS_DEFAULT_REGION (default "us-east-1"), AWS_CA_BUNDLE.
  static S3Config from_env(const env::Environment& environment);

  void set_bucket(std::string bucket) { bucket_ = std::move(bucket); }
  void set_endpoint(std::string endpoint) { endpoint_ = std::move(endpoint); }
  void set_allow_http(bool allow) { allow_http_ = allow; }

  const std::string& bucket() const { return bucket_; }
  const std::string& region() const { return region_; }
  bool allow_http() const { return allow_http_; }

  // Fails for a bucket or endpoint that cannot address objects. Missing credentials are
  // reported by the first request instead, so the configuration can still be shown.
  Result<std::unique_ptr<S3Store>, std::string> build() const;

 private:
  std::string bucket_;
  std::string region_ = "us-east-1";
  std::optional<std::string> endpoint_;
  bool allow_http_ = false;
  sigv4::Credentials credentials_;
  std::string ca_bundle_;
};

// HEAD and PUT of whole objects over HTTP(S), signed with Signature Version 4 and the
// payload's real SHA-256. Redirects are never followed. Each request has its own
// connection, so the store is safe to use from several threads at once.
class S3Store : public ObjectStore {
 public:
  struct Settings {
    std::string base_url;     // scheme and authority
    std::string host;         // the authority, as sent and signed in "Host"
    std::string path_prefix;  // encoded path before the key, without a trailing "/"
    std::string region;
    bool allow_http = false;
    sigv4::Credentials credentials;
    std::string ca_bundle;
  };

  explicit S3Store(Settings settings) : settings_(std::move(settings)) {}

  StoreResult<ObjectMeta> head(const Location& location) const override;
  StoreResult<void> put(const Location& location, std::span<const uint8_t> data) const override;

  // The encoded request path of the object at `location`.
  std::string object_path(const Location& location) const;

 private:
  Settings settings_;
};

}  // namespace tev::objstore

#endif  // TEV_CORE_S3_STORE_H
