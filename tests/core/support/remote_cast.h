#ifndef TEV_TESTS_SUPPORT_REMOTE_CAST_H
#define TEV_TESTS_SUPPORT_REMOTE_CAST_H

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/manifest.h"
#include "core/resolver.h"
#include "mird/thin_client/v1/thin_client.pb.h"
#include "tests/core/support/grpc_standin.h"
#include "tests/core/support/scoped_env.h"

namespace tev::testing {

// The ids and signatures of the remote "cast" data.
inline const std::string kCastId = "\xca\x57";
inline const std::string kCastMain = "\xb0\x01";
inline const std::string kCastDev = "\xb0\x02";
inline const std::string kCastFirst = "\x51\x01";
inline const std::string kCastSecond = "\x51\x02";
inline const std::string kCastOnDev = "\x5d\x01";

// The hero of the cast data, whose property "take" tells its revisions apart.
Manifest cast_hero(const std::string& take);

// Repository "cast" (default branch "main") and repository "bare" (no branches, an empty
// default branch id). main has two revisions:
//   1 (kCastFirst):  character/hero.yaml take "first", repository.yaml
//   2 (kCastSecond): character/hero.yaml take "second", repository.yaml,
//                    character/twice.yaml (listed without, then with an address),
//                    character/gone.yaml (listed with, then without an address),
//                    character/bad.yaml (no manifest), character/alias.yaml (a manifest
//                    whose id names tev://elsewhere/character/other), and three empty
//                    files: scene/s-empty.yaml (a raw leaf), scene/z-empty.yaml (a zstd
//                    leaf) and scene/f-empty.yaml (a fragmented node over one empty leaf)
// dev has one (kCastOnDev): character/hero.yaml take "on dev".
struct CastData {
  StandinData data;
  mird::model::v1::Address hero_first;
  mird::model::v1::Address hero_second;
  mird::model::v1::Address hero_dev;
};
CastData cast_data();

// A stand-in serving the cast data, named by TEV_MIRD_URL_BASE with no token variables
// set, and an empty base directory for resolvers.
class RemoteCast {
 public:
  RemoteCast();

  GrpcStandin& server() { return *server_; }
  const CastData& cast() const { return cast_; }
  ScopedEnv& env() { return env_; }
  const std::filesystem::path& base() const { return base_.path(); }
  Resolver resolver(ResolveSource source = ResolveSource::Remote) const;

  // The short method names of the calls received so far, in order.
  std::vector<std::string> methods() const;
  // The request of the only RevisionTree call so far.
  mird::thin_client::v1::RevisionTreeRequest tree_request() const;

 private:
  CastData cast_;
  ScopedEnv env_;
  TempDir base_;
  std::unique_ptr<GrpcStandin> server_;
};

// Raw message bytes for scripted replies.
std::string tree_header(const std::string& signature);
std::string tree_node(const std::string& path, const mird::model::v1::Address* address);
std::string listed_repository(const std::string& name);

}  // namespace tev::testing

#endif  // TEV_TESTS_SUPPORT_REMOTE_CAST_H
