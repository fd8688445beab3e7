/*
 * Checks the resolver's provenance envelope: how blob text is cut to a byte limit, how file
 * metadata is condensed, and the exact JSON shape of an envelope. It also checks how
 * build_provenance_file and build_provenance_envelope query the version-control backend. The
 * fixture opens a test repository through ResolverWorld, whose tables hold metadata keyed as
 * path@revision and blob texts keyed by address. Recorded calls are cleared just before each
 * build, so the call list shows only what the build did.
 */
#include "core/envelope.h"

#include <gtest/gtest.h>

#include "core/resolver.h"
#include "tests/core/support/resolver_world.h"

namespace tev {
namespace {

using testing::make_manifest;
using testing::ResolverWorld;

// Metadata keys whose values are blob addresses; their blobs come back under the names prompt, run
// and parameters.
const char kPrompt[] = "tev.provenance.prompt.address";
const char kRun[] = "tev.provenance.run.address";
const char kParameters[] = "tev.provenance.parameters.address";

TEST(HydratedBlob, CutsAtTheLastWholeCharacterWithinTheLimit) {
  const std::string three = "\xe2\x82\xac";  // one three-byte character
  struct Case {
    std::string name;
    std::string text;
    size_t included;
  };
  // The limit is 12000 bytes and the cut never splits a UTF-8 character. 11998 letters plus a
  // three-byte character make 12001 bytes, and that character would end past the limit, so 11998
  // bytes are kept. With 11997 letters the character ends exactly at byte 12000, so only the
  // trailing b is dropped.
  const Case cases[] = {
      {"exactly the limit", std::string(12000, 'a'), 12000},
      {"one byte over", std::string(12001, 'a'), 12000},
      {"character across the limit", std::string(11998, 'a') + three, 11998},
      {"character ending on the limit", std::string(11997, 'a') + three + "b", 12000},
      {"empty", "", 0},
      {"four-byte characters", std::string(11999, 'a') + "\xf0\x9f\x98\x80", 11999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HydratedProvenanceBlob blob = HydratedProvenanceBlob::cut("addr", c.text);
    EXPECT_EQ(blob.address, "addr");
    EXPECT_EQ(blob.included_bytes, c.included);
    EXPECT_EQ(blob.content, c.text.substr(0, c.included));
    // In every case original_bytes reports the full input size, and truncated is set exactly when
    // bytes were dropped.
    EXPECT_EQ(blob.original_bytes, c.text.size());
    EXPECT_EQ(blob.truncated, c.included < c.text.size());
  }
}

TEST(CondenseMetadata, KeepsValuesUpTo256Bytes) {
  const std::string multibyte_256 = [] {
    std::string s;
    for (int i = 0; i < 128; ++i) s += "\xc3\xa9";  // 128 characters, 256 bytes
    return s;
  }();
  // Values are limited to 256 bytes, not characters: 128 two-byte characters pass, and one more
  // letter gets the value dropped. Keys are not limited, as the 1000-byte key shows.
  FileMetadata metadata{
      {"a.exact", std::string(256, 'x')},
      {"b.over", std::string(257, 'x')},
      {"c.multibyte", multibyte_256},
      {"d.multibyte_over", multibyte_256 + "e"},
      {std::string(1000, 'k'), "short"},
  };
  FileMetadata kept = Resolver::condense_metadata(metadata);
  EXPECT_EQ(kept, (FileMetadata{{"a.exact", std::string(256, 'x')},
                                {"c.multibyte", multibyte_256},
                                {std::string(1000, 'k'), "short"}}));
}

TEST(EnvelopeJson, GoldenShape) {
  ResolveEnvelope envelope;
  Manifest manifest = make_manifest("cast", "character", "hero", {{"mood", "calm"}});
  manifest.set_representation("portrait", Representation{"blake3:aa", "png", "refs/p.png", std::nullopt});
  envelope.manifest = std::make_unique<Manifest>(manifest);
  envelope.provenance.revision = "rev9";

  ResolveProvenanceFile manifest_file;
  manifest_file.role = "manifest";
  manifest_file.path = "character/hero.yaml";
  manifest_file.provenance = json::Value::object();
  manifest_file.provenance["tev.model"] = "m1";
  ResolveProvenanceFile portrait;
  portrait.role = "representation";
  portrait.name = "portrait";
  portrait.path = "character/hero/refs/p.png";
  portrait.uri = "refs/p.png";
  portrait.hash = "blake3:aa";
  portrait.format = "png";
  portrait.provenance = "none";
  // Blobs are inserted as run, parameters, prompt but written sorted by name.
  portrait.blobs.emplace("run", HydratedProvenanceBlob::cut("r-1", "go"));
  portrait.blobs.emplace("parameters", HydratedProvenanceBlob::cut("p-1", "{}"));
  portrait.blobs.emplace("prompt", HydratedProvenanceBlob::cut("q-1", "a \"cat\""));
  envelope.provenance.files = {manifest_file, portrait};

  auto value = envelope.to_json_value();
  ASSERT_TRUE(value.ok()) << value.error();
  // Absent fields such as the manifest entry's name, uri and hash are left out, and provenance may
  // be an object or the text none. Each blob lists its address, content, truncated and both byte
  // counts.
  EXPECT_EQ(json::write(*value),
            R"({"manifest":)" + *manifest.to_json() +
                R"(,"provenance":{"revision":"rev9","files":[)"
                R"({"role":"manifest","path":"character/hero.yaml","provenance":{"tev.model":"m1"}},)"
                R"({"role":"representation","name":"portrait","path":"character/hero/refs/p.png","uri":"refs/p.png",)"
                R"("hash":"blake3:aa","format":"png","provenance":"none","blobs":{)"
                R"("parameters":{"address":"p-1","content":"{}","truncated":false,"original_bytes":2,"included_bytes":2},)"
                R"("prompt":{"address":"q-1","content":"a \"cat\"","truncated":false,"original_bytes":7,"included_bytes":7},)"
                R"("run":{"address":"r-1","content":"go","truncated":false,"original_bytes":2,"included_bytes":2}}}]}})");
}

TEST(EnvelopeJson, ManifestWithoutJsonFormFailsAsSerialisation) {
  ResolveEnvelope envelope;
  Manifest manifest = make_manifest("cast", "character", "hero");
  // A YAML mapping with a null key has no JSON form, so serialising the manifest fails, and the
  // error is wrapped with the envelope prefix.
  yaml::Mapping bad;
  bad.insert(yaml::Value::null(), yaml::Value::string("v"));
  manifest.set_property("odd", yaml::Value::mapping(std::move(bad)));
  envelope.manifest = std::make_unique<Manifest>(manifest);
  auto value = envelope.to_json_value();
  ASSERT_FALSE(value.ok());
  EXPECT_EQ(value.error().kind(), TevErrorKind::Other);
  EXPECT_EQ(value.error().message(), "failed to serialize provenance envelope: key must be a string");
}

class ProvenanceFileTest : public ::testing::Test {
 protected:
  // Each test starts with one repository named cast.
  void SetUp() override { world.add_repository("cast"); }

  Repository open() {
    auto opened = world.resolver().open_repo("cast");
    EXPECT_TRUE(opened.ok());
    return std::move(opened->repository);
  }

  // Opens the repository before clearing recorded calls, so the calls checked afterwards come only
  // from build_provenance_file at revision rev7.
  TevResult<ResolveProvenanceFile> build(std::optional<std::string> path, bool blobs) {
    ResolveProvenanceFile entry;
    entry.role = "representation";
    entry.name = "portrait";
    entry.path = std::move(path);
    Repository repository = open();
    world.vcs().calls.clear();
    return Resolver::build_provenance_file(repository, "rev7", std::move(entry), blobs);
  }

  ResolverWorld world;
};

TEST_F(ProvenanceFileTest, CondensedMetadataAndBlobsInTableOrder) {
  // The 300-byte value is dropped by condensing. The blobs are read in prompt, run, parameters
  // order after the single metadata call, wherever their keys fall.
  world.tables().metadata["f.png@rev7"] = {
      {kParameters, "addr-p"}, {kPrompt, "addr-q"}, {kRun, "addr-r"}, {"tev.long", std::string(300, 'x')},
      {"tev.model", "m1"}};
  world.tables().blobs = {{"addr-p", "{\"steps\":4}"}, {"addr-q", "a cat"}, {"addr-r", "run log"}};
  auto file = build("f.png", true);
  ASSERT_TRUE(file.ok()) << file.error();
  EXPECT_EQ(file->role, "representation");
  EXPECT_EQ(file->name, "portrait");
  EXPECT_EQ(json::write(file->provenance),
            R"({"tev.model":"m1","tev.provenance.parameters.address":"addr-p",)"
            R"("tev.provenance.prompt.address":"addr-q","tev.provenance.run.address":"addr-r"})");
  ASSERT_EQ(file->blobs.size(), 3u);
  EXPECT_EQ(file->blobs.at("prompt").content, "a cat");
  EXPECT_EQ(file->blobs.at("parameters").address, "addr-p");

  std::vector<std::vector<std::string>> calls;
  for (const auto& call : world.vcs().calls) {
    std::vector<std::string> row{call.operation};
    row.insert(row.end(), call.args.begin(), call.args.end());
    calls.push_back(row);
  }
  EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{{"file_metadata_at_ref", "f.png", "rev7"},
                                                          {"read_provenance_blob", "addr-q"},
                                                          {"read_provenance_blob", "addr-r"},
                                                          {"read_provenance_blob", "addr-p"}}));
}

// When every value is over the limit, the condensed metadata is empty and provenance becomes the
// text none. The blob lookups still use the full, uncondensed metadata.
TEST_F(ProvenanceFileTest, LongValuesGiveNoneButTheirBlobsAreStillRead) {
  const std::string long_address = std::string(300, 'a');
  world.tables().metadata["f.png@rev7"] = {{kPrompt, long_address}};
  world.tables().blobs = {{long_address, "prompt text"}};
  auto file = build("f.png", true);
  ASSERT_TRUE(file.ok()) << file.error();
  EXPECT_EQ(file->provenance, "none");
  EXPECT_EQ(file->blobs.at("prompt").content, "prompt text");
}

// With the blob flag off only metadata is fetched; with it on, metadata lacking the three address
// keys still reads no blobs.
TEST_F(ProvenanceFileTest, WithoutBlobFlagOrBlobKeysNoBlobsAreRead) {
  world.tables().metadata["f.png@rev7"] = {{kPrompt, "addr-q"}};
  auto file = build("f.png", false);
  ASSERT_TRUE(file.ok()) << file.error();
  EXPECT_TRUE(file->blobs.empty());
  EXPECT_EQ(world.vcs().operations(), std::vector<std::string>{"file_metadata_at_ref"});

  world.tables().metadata["f.png@rev7"] = {{"tev.model", "m"}};
  file = build("f.png", true);
  ASSERT_TRUE(file.ok()) << file.error();
  EXPECT_TRUE(file->blobs.empty());
}

// Without a path there is nothing to look up, so no backend call is made and provenance is none.
TEST_F(ProvenanceFileTest, NoPathMeansNoCallAndNone) {
  auto file = build(std::nullopt, true);
  ASSERT_TRUE(file.ok()) << file.error();
  EXPECT_EQ(file->provenance, "none");
  EXPECT_TRUE(world.vcs().calls.empty());
}

// A failed blob read ends the whole entry rather than leaving that blob out.
TEST_F(ProvenanceFileTest, BackendFailuresEndTheEntry) {
  world.tables().metadata["f.png@rev7"] = {{kRun, "addr-r"}};
  world.vcs().failures.emplace("read_provenance_blob", TevError::vcs("blob is not valid UTF-8"));
  auto file = build("f.png", true);
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error().message(), "VCS error: blob is not valid UTF-8");

  world.vcs().failures.emplace("file_metadata_at_ref", TevError::vcs("metadata unreadable"));
  // Passing false keeps the still-registered blob failure from being reached, so the metadata
  // failure is what surfaces.
  file = build("f.png", false);
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error().message(), "VCS error: metadata unreadable");
}

TEST_F(ProvenanceFileTest, RepositoryWithoutBackendIsRefused) {
  // resolver(false) opens the repository with no backend; the build is then refused with
  // NoVcsBackend and the payload provenance.
  auto opened = world.resolver(false).open_repo("cast");
  ASSERT_TRUE(opened.ok());
  ResolveProvenanceFile entry;
  entry.role = "manifest";
  auto file = Resolver::build_provenance_file(opened->repository, "rev", std::move(entry), false);
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error().kind(), TevErrorKind::NoVcsBackend);
  EXPECT_EQ(file.error().payload(), std::vector<std::string>{"provenance"});
}

TEST_F(ProvenanceFileTest, EnvelopeListsTheManifestThenRepresentationsByKey) {
  Manifest manifest = make_manifest("cast", "character", "hero");
  // Representations are inserted as b, a, c but listed by key after the manifest entry.
  manifest.set_representation("b", Representation{"blake3:b", "png", "img/b.png", std::nullopt});
  manifest.set_representation("a", Representation{"blake3:a", "glb", std::nullopt, std::nullopt});
  manifest.set_representation("c", Representation{"blake3:c", "mp4", "https://cdn/c.mp4", std::nullopt});
  world.tables().metadata["character/hero.yaml@rev7"] = {{"tev.model", "m"}};
  Repository repository = open();
  world.vcs().calls.clear();

  auto envelope = Resolver::build_provenance_envelope(repository, TevUri::make("cast", EntityType("character"), "hero"),
                                                      manifest, "rev7", false);
  ASSERT_TRUE(envelope.ok()) << envelope.error();
  EXPECT_EQ(*envelope->manifest, manifest);
  EXPECT_EQ(envelope->provenance.revision, "rev7");
  const auto& files = envelope->provenance.files;
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0].role, "manifest");
  // The manifest path is the entity type as a directory, then the name plus .yaml.
  EXPECT_EQ(files[0].path, "character/hero.yaml");
  EXPECT_EQ(files[0].name, std::nullopt);
  EXPECT_EQ(json::write(files[0].provenance), R"({"tev.model":"m"})");
  EXPECT_EQ(files[1].name, "a");
  // A representation with no URI gets neither a path nor a backend call.
  EXPECT_EQ(files[1].path, std::nullopt);
  EXPECT_EQ(files[1].uri, std::nullopt);
  EXPECT_EQ(files[1].format, "glb");
  EXPECT_EQ(files[2].name, "b");
  // A relative URI is placed under the entity's own directory.
  EXPECT_EQ(files[2].path, "character/hero/img/b.png");
  EXPECT_EQ(files[3].name, "c");
  // An absolute URL is kept as the uri with no repository path, so no metadata is fetched and
  // provenance is none. That leaves exactly two metadata calls, for the manifest and for b.
  EXPECT_EQ(files[3].uri, "https://cdn/c.mp4");
  EXPECT_EQ(files[3].path, std::nullopt);
  EXPECT_EQ(files[3].provenance, "none");
  EXPECT_EQ(world.vcs().operations(), (std::vector<std::string>{"file_metadata_at_ref", "file_metadata_at_ref"}));
}

TEST_F(ProvenanceFileTest, RootManifestAndUnsafeRepresentation) {
  // A world entity named after its repository is the root manifest, found at repository.yaml.
  Manifest root = make_manifest("cast", "world", "cast");
  Repository repository = open();
  auto envelope =
      Resolver::build_provenance_envelope(repository, TevUri::make("cast", EntityType("world"), "cast"), root, "r", false);
  ASSERT_TRUE(envelope.ok()) << envelope.error();
  ASSERT_EQ(envelope->provenance.files.size(), 1u);
  EXPECT_EQ(envelope->provenance.files[0].path, "repository.yaml");

  // A representation URI that climbs out with .. fails the whole envelope rather than just its own
  // entry.
  root.set_representation("map", Representation{"blake3:m", "png", "../../etc/passwd", std::nullopt});
  envelope =
      Resolver::build_provenance_envelope(repository, TevUri::make("cast", EntityType("world"), "cast"), root, "r", false);
  ASSERT_FALSE(envelope.ok());
  EXPECT_EQ(envelope.error().message(),
            "invalid query path: 'unsafe representation URI for provenance lookup: ../../etc/passwd'");
}

}  // namespace
}  // namespace tev
