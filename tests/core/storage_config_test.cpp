/*
 * Tests how StorageEngine::from_env reads an injected FixedEnvironment. It picks the local or S3
 * backend, checks the S3 bucket and endpoint, resolves and prepares the local base directory with
 * its .tev-assets folder and .gitignore entry, and builds store paths. LogCapture records the log
 * events emitted during each call, and TempDir supplies a scratch directory per case. Some tests
 * change process-wide state: InDirectory restores the current directory, and a death test keeps a
 * file-size limit in a child process.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>

#include "core/storage.h"
#include "tests/core/support/storage_support.h"

namespace tev::storage {
namespace {

namespace fs = std::filesystem;
using env::FixedEnvironment;
using storage_test::LogCapture;
using storage_test::TempDir;

// Reads in binary mode so CR LF and non-UTF-8 bytes compare exactly; a file that cannot be opened
// reads as an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Runs the test body with `dir` as the current directory, restoring the old one after.
class InDirectory {
 public:
  // previous_ is initialised before the body runs, so the old directory is saved before it is
  // changed.
  explicit InDirectory(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
  ~InDirectory() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

FixedEnvironment vars(std::map<std::string, std::string> values) { return FixedEnvironment(std::move(values)); }

// Minimal settings for a buildable S3 engine; entries in extra overwrite the defaults with the
// same name.
FixedEnvironment s3_environment(std::map<std::string, std::string> extra = {}) {
  std::map<std::string, std::string> values{{"TEV_STORAGE_BACKEND", "s3"}, {"TEV_S3_BUCKET", "media"},
                                            {"AWS_ENDPOINT_URL", "http://127.0.0.1:9"}};
  for (auto& [name, value] : extra) values[name] = value;
  return FixedEnvironment(values);
}

TEST(StorageConfig, BackendNamesAreComparedLowerCased) {
  TempDir dir;
  const std::pair<const char*, StorageBackend> cases[] = {
      {"local", StorageBackend::Local}, {"LOCAL", StorageBackend::Local}, {"Local", StorageBackend::Local},
      {"s3", StorageBackend::S3},       {"S3", StorageBackend::S3},
  };
  for (const auto& [name, backend] : cases) {
    SCOPED_TRACE(name);
    FixedEnvironment environment = s3_environment({{"TEV_STORAGE_BACKEND", name}});
    // Gives the local cases a scratch base directory, since a local engine creates its assets
    // folder and .gitignore on construction.
    environment.set("TEV_DIR", dir.path().string());
    auto engine = StorageEngine::from_env(environment);
    ASSERT_TRUE(engine.ok()) << engine.error();
    EXPECT_EQ((*engine)->backend(), backend);
    // The assets prefix is the same for both backends.
    EXPECT_EQ((*engine)->assets_prefix(), ".tev-assets");
  }
  EXPECT_EQ(backend_name(StorageBackend::Local), "local");
  EXPECT_EQ(backend_name(StorageBackend::S3), "s3");
}

TEST(StorageConfig, UnknownBackendsAreRefusedWithTheirLowerCasedName) {
  // Each pair is the given name and its lower-cased form shown in the message. Spaces are not
  // trimmed, an empty name is refused, and non-ASCII letters are lowered too.
  const std::pair<const char*, const char*> cases[] = {
      {" s3", " s3"}, {"S3 ", "s3 "}, {"", ""}, {"GCS", "gcs"}, {"ÀΣ", "àς"}, {"İ", "i\xCC\x87"},
  };
  for (const auto& [name, shown] : cases) {
    SCOPED_TRACE(name);
    LogCapture log;
    auto engine = StorageEngine::from_env(vars({{"TEV_STORAGE_BACKEND", name}}));
    ASSERT_FALSE(engine.ok());
    EXPECT_EQ(engine.error().kind(), StorageErrorKind::Init);
    EXPECT_EQ(engine.error().message(), "storage initialisation failed: unknown storage backend '" +
                                            std::string(shown) + "'; expected 'local' or 's3'");
    // Unlike a missing bucket, an unknown backend is refused without any log event.
    EXPECT_TRUE(log.events().empty());
  }
}

TEST(StorageConfig, S3WithoutBucketNamesTheVariable) {
  LogCapture log;
  auto engine = StorageEngine::from_env(vars({{"TEV_STORAGE_BACKEND", "s3"}}));
  ASSERT_FALSE(engine.ok());
  EXPECT_EQ(engine.error().message(), "required environment variable `TEV_S3_BUCKET` is not set");
  // The logged text differs from the returned error; exactly one event is expected, at Error
  // level.
  EXPECT_EQ(log.messages(), std::vector<std::string>{"TEV_S3_BUCKET is required for S3 storage backend"});
  EXPECT_EQ(log.events()[0].level, log::Level::Error);
}

TEST(StorageConfig, S3Settings) {
  LogCapture log;
  auto engine = StorageEngine::from_env(s3_environment({{"TEV_S3_BUCKET", "my-media"}}));
  ASSERT_TRUE(engine.ok()) << engine.error();
  EXPECT_EQ((*engine)->backend(), StorageBackend::S3);
  EXPECT_EQ((*engine)->bucket(), "my-media");
  // An S3 engine has no local base directory.
  EXPECT_EQ((*engine)->base_dir(), fs::path());
  auto ready = log.find("storage engine initialised (S3)");
  EXPECT_EQ(ready.level, log::Level::Info);
  EXPECT_EQ(ready.fields, (std::map<std::string, std::string>{{"backend", "s3"}, {"bucket", "my-media"}}));
}

TEST(StorageConfig, S3EndpointVariables) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> variables;
    std::string error;          // empty when the store builds
    std::string endpoint_logged;
    // Whether the event allowing plain HTTP should appear.
    bool http_logged;
  };
  // The endpoint is trimmed, and AWS_ENDPOINT_URL_S3 wins even when blank, failing rather than
  // falling back. Only a lower-case http scheme enables HTTP. User information up to the last @
  // before the host is masked in the log, while an @ in the path is kept.
  const Case cases[] = {
      {"trimmed http endpoint", {{"AWS_ENDPOINT_URL", "  http://127.0.0.1:9000/ \t"}}, "", "http://127.0.0.1:9000/", true},
      {"the S3 variable wins",
       {{"AWS_ENDPOINT_URL_S3", "https://s3.example:9000"}, {"AWS_ENDPOINT_URL", "http://127.0.0.1:1"}},
       "", "https://s3.example:9000", false},
      {"a blank S3 variable wins and is no URL",
       {{"AWS_ENDPOINT_URL_S3", "   "}, {"AWS_ENDPOINT_URL", "http://127.0.0.1:1"}},
       "object store error: the S3 endpoint is not an http:// or https:// URL", "", false},
      {"user information in an https endpoint", {{"AWS_ENDPOINT_URL", "https://user@s3.example"}},
       "object store error: the S3 endpoint must not carry user information", "https://***@s3.example", false},
      {"capital scheme leaves plain HTTP off", {{"AWS_ENDPOINT_URL", "HTTP://127.0.0.1:9000"}},
       "object store error: the S3 endpoint uses plain HTTP, which is not allowed", "HTTP://127.0.0.1:9000", false},
      {"user information is refused and masked in the log", {{"AWS_ENDPOINT_URL", "http://key:se@cret@127.0.0.1/p@th"}},
       "object store error: the S3 endpoint must not carry user information", "http://***@127.0.0.1/p@th", true},
      {"empty bucket", {{"TEV_S3_BUCKET", ""}}, "object store error: the S3 bucket name is empty",
       "http://127.0.0.1:9", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    auto engine = StorageEngine::from_env(s3_environment(c.variables));
    // An empty error means the engine must build.
    if (c.error.empty()) {
      EXPECT_TRUE(engine.ok()) << engine.error();
    } else {
      ASSERT_FALSE(engine.ok());
      EXPECT_EQ(engine.error().message(), c.error);
      // Every refused endpoint or bucket also logs this event at Error level.
      EXPECT_EQ(log.find("failed to build S3 object store").level, log::Level::Error);
    }
    // These checks rely on find yielding an event with an empty message and no fields when nothing
    // matches, so an empty expectation means the endpoint was never logged.
    EXPECT_EQ(log.find("configured custom S3 endpoint").fields["endpoint"], c.endpoint_logged);
    EXPECT_EQ(!log.find("HTTP endpoint detected, allowing HTTP").message.empty(), c.http_logged);
  }
}

TEST(StorageConfig, AwsItselfNeedsABucketUsableInAHostName) {
  // With no custom endpoint the bucket must suit a host name; the same environment is then reused
  // with a valid name.
  FixedEnvironment environment = vars({{"TEV_STORAGE_BACKEND", "s3"}, {"TEV_S3_BUCKET", "Bad/Bucket"}});
  auto engine = StorageEngine::from_env(environment);
  ASSERT_FALSE(engine.ok());
  EXPECT_EQ(engine.error().message(), "object store error: the S3 bucket name 'Bad/Bucket' cannot be part of a host name");
  environment.set("TEV_S3_BUCKET", "good.bucket-1");
  EXPECT_TRUE(StorageEngine::from_env(environment).ok());
}

struct BaseDirCase {
  const char* name;
  std::map<std::string, std::string> variables;  // "{tmp}" stands for the temporary directory
  std::string expected;                          // relative to the temporary directory
};

TEST(StorageConfig, LocalBaseDirectory) {
  // A leading ~/ expands HOME, or USERPROFILE when HOME is absent, and stays literal when neither
  // is set; ~ alone and ~user are never expanded. Invalid UTF-8 in TEV_DIR counts as unset,
  // falling back to the default .tev under HOME.
  const BaseDirCase cases[] = {
      {"default under HOME", {{"HOME", "{tmp}/home"}}, "home/.tev"},
      {"~/ expands HOME", {{"TEV_DIR", "~/x/y"}, {"HOME", "{tmp}/home"}}, "home/x/y"},
      {"USERPROFILE without HOME", {{"TEV_DIR", "~/x"}, {"USERPROFILE", "{tmp}/profile"}}, "profile/x"},
      {"no home leaves ~/ relative", {{"TEV_DIR", "~/x"}}, "cwd/~/x"},
      {"~ alone is a relative name", {{"TEV_DIR", "~"}, {"HOME", "{tmp}/home"}}, "cwd/~"},
      {"~user is a relative name", {{"TEV_DIR", "~user/x"}, {"HOME", "{tmp}/home"}}, "cwd/~user/x"},
      {"empty is the current directory", {{"TEV_DIR", ""}}, "cwd"},
      {"relative joins the current directory", {{"TEV_DIR", "rel/base"}}, "cwd/rel/base"},
      {"absolute", {{"TEV_DIR", "{tmp}/abs"}}, "abs"},
      {"invalid UTF-8 counts as unset", {{"TEV_DIR", "\xff"}, {"HOME", "{tmp}/home"}}, "home/.tev"},
      {"existing symbolic link is resolved", {{"TEV_DIR", "{tmp}/link"}}, "target"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    // Every case gets a fresh layout: cwd as the working directory, plus target and a symbolic
    // link to it.
    fs::create_directory(tmp.path() / "cwd");
    fs::create_directory(tmp.path() / "target");
    fs::create_directory_symlink(tmp.path() / "target", tmp.path() / "link");
    // Declared after tmp, so the old directory is restored before the temporary tree is removed;
    // relative TEV_DIR values resolve under cwd.
    InDirectory in_cwd(tmp.path() / "cwd");
    // Starts empty, so the real HOME never leaks into a case.
    FixedEnvironment environment;
    for (const auto& [name, value] : c.variables) {
      std::string text = value;
      // A value starting with {tmp} has those five characters replaced by the scratch path, e.g.
      // "{tmp}/home" becomes "<tmp>/home".
      if (text.rfind("{tmp}", 0) == 0) text = tmp.path().string() + text.substr(5);
      environment.set(name, text);
    }
    LogCapture log;
    auto engine = StorageEngine::from_env(environment);
    ASSERT_TRUE(engine.ok()) << engine.error();
    fs::path expected = tmp.path() / c.expected;
    // Both sides are normalised so separators or dot segments left in a non-existing path do not
    // matter, but the result must still be absolute.
    EXPECT_EQ((*engine)->base_dir().lexically_normal(), expected.lexically_normal());
    EXPECT_TRUE((*engine)->base_dir().is_absolute());
    // Building a local engine creates the assets folder and a .gitignore holding just the entry.
    EXPECT_TRUE(fs::is_directory(expected / ".tev-assets"));
    EXPECT_EQ(read_file(expected / ".gitignore"), ".tev-assets/\n");
    EXPECT_EQ((*engine)->bucket(), "");
    auto ready = log.find("storage engine initialised (local)");
    EXPECT_EQ(ready.fields["backend"], "local");
    EXPECT_EQ(ready.fields["base_dir"], (*engine)->base_dir().string());
    EXPECT_EQ(ready.fields["assets_dir"], ((*engine)->base_dir() / ".tev-assets").string());
  }
}

TEST(StorageConfig, AnExistingBaseDirectoryIsCanonical) {
  TempDir tmp;
  fs::create_directories(tmp.path() / "a" / "b");
  // The directory exists, so "a/b/.." and "." are resolved away and the exact path is compared
  // without normalising.
  auto engine = StorageEngine::from_env(vars({{"TEV_DIR", (tmp.path() / "a" / "b" / ".." / "." ).string()}}));
  ASSERT_TRUE(engine.ok()) << engine.error();
  EXPECT_EQ((*engine)->base_dir(), tmp.path() / "a");
}

TEST(StorageConfig, AssetsDirectoryThatCannotBeCreated) {
  TempDir tmp;
  // A plain file with the folder's name blocks its creation.
  std::ofstream(tmp.path() / ".tev-assets") << "a file in the way";
  LogCapture log;
  auto engine = StorageEngine::from_env(vars({{"TEV_DIR", tmp.path().string()}}));
  ASSERT_FALSE(engine.ok());
  EXPECT_EQ(engine.error().kind(), StorageErrorKind::Io);
  // I/O errors carry the system's error text followed by its error number.
  EXPECT_EQ(engine.error().message(), "I/O error: Not a directory (os error 20)");
  auto event = log.find("failed to create assets directory");
  EXPECT_EQ(event.level, log::Level::Error);
  EXPECT_EQ(event.fields["path"], (tmp.path() / ".tev-assets").string());
  EXPECT_EQ(event.fields["error"], "Not a directory (os error 20)");
  // The .gitignore step never runs once the assets folder has failed.
  EXPECT_FALSE(fs::exists(tmp.path() / ".gitignore"));
}

struct GitignoreCase {
  const char* name;
  std::string before;
  std::string after;
  const char* logged;
};

TEST(StorageConfig, GitignoreEntry) {
  // Whenever the entry is missing, exactly a newline, the entry and a newline are appended, which
  // leaves a blank line after a file already ending in one. A line counts as present after
  // trimming spaces, tabs and CR, with any number of trailing slashes including none. An anchored,
  // commented or wildcard form does not count.
  const GitignoreCase cases[] = {
      {"no final newline", "node_modules", "node_modules\n.tev-assets/\n", "appended .tev-assets/ entry to .gitignore"},
      {"final newline", "node_modules\n", "node_modules\n\n.tev-assets/\n", "appended .tev-assets/ entry to .gitignore"},
      {"empty file", "", "\n.tev-assets/\n", "appended .tev-assets/ entry to .gitignore"},
      {"present", "a\n.tev-assets/\nb\n", "a\n.tev-assets/\nb\n", ".gitignore already contains .tev-assets/ entry"},
      {"present with blanks and CR LF", "a\r\n \t.tev-assets/  \r\nb", "a\r\n \t.tev-assets/  \r\nb",
       ".gitignore already contains .tev-assets/ entry"},
      {"without slash", ".tev-assets", ".tev-assets", ".gitignore already contains .tev-assets/ entry"},
      {"more slashes", "x\n.tev-assets///", "x\n.tev-assets///", ".gitignore already contains .tev-assets/ entry"},
      {"anchored is another pattern", "/.tev-assets/\n", "/.tev-assets/\n\n.tev-assets/\n",
       "appended .tev-assets/ entry to .gitignore"},
      {"pattern after the slash", ".tev-assets/*", ".tev-assets/*\n.tev-assets/\n", "appended .tev-assets/ entry to .gitignore"},
      {"commented out", "# .tev-assets/", "# .tev-assets/\n.tev-assets/\n", "appended .tev-assets/ entry to .gitignore"},
      {"CR LF file gains an LF entry", "a\r\n", "a\r\n\n.tev-assets/\n", "appended .tev-assets/ entry to .gitignore"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    std::ofstream(tmp.path() / ".gitignore", std::ios::binary) << c.before;
    LogCapture log;
    // ensure_gitignore is static and is called here on a bare directory, without building an
    // engine.
    ASSERT_TRUE(StorageEngine::ensure_gitignore(tmp.path()).ok());
    EXPECT_EQ(read_file(tmp.path() / ".gitignore"), c.after);
    // Exactly one event per call, carrying the file's path.
    EXPECT_EQ(log.messages(), std::vector<std::string>{c.logged});
    EXPECT_EQ(log.events()[0].fields["path"], (tmp.path() / ".gitignore").string());
  }
}

TEST(StorageConfig, GitignoreIsCreatedWhenMissing) {
  TempDir tmp;
  LogCapture log;
  ASSERT_TRUE(StorageEngine::ensure_gitignore(tmp.path()).ok());
  EXPECT_EQ(read_file(tmp.path() / ".gitignore"), ".tev-assets/\n");
  EXPECT_EQ(log.messages(), std::vector<std::string>{"created .gitignore with .tev-assets/ entry"});
}

TEST(StorageConfig, GitignoreFailures) {
  TempDir tmp;
  {
    // Contents that are not valid UTF-8 are refused without rewriting the file.
    std::ofstream(tmp.path() / ".gitignore", std::ios::binary) << "ok\n\xff\xfe\n";
    LogCapture log;
    auto result = StorageEngine::ensure_gitignore(tmp.path());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "I/O error: stream did not contain valid UTF-8");
    EXPECT_EQ(log.find("failed to read existing .gitignore").fields["error"], "stream did not contain valid UTF-8");
    EXPECT_EQ(read_file(tmp.path() / ".gitignore"), "ok\n\xff\xfe\n");
  }
  {
    fs::create_directory(tmp.path() / "dir");
    // A directory named .gitignore makes both reading and creating it fail.
    fs::create_directory(tmp.path() / "dir" / ".gitignore");
    auto result = StorageEngine::ensure_gitignore(tmp.path() / "dir");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "I/O error: Is a directory (os error 21)");
  }
  {
    LogCapture log;
    // The parent directory does not exist, so creating the file fails and that failure is logged.
    auto result = StorageEngine::ensure_gitignore(tmp.path() / "missing");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "I/O error: No such file or directory (os error 2)");
    EXPECT_EQ(log.find("failed to create .gitignore").level, log::Level::Error);
  }
}

// Exits 0 when an append cut short by the file-size limit (a full disk) is reported and
// the user's file is left exactly as it was.
[[noreturn]] void append_beyond_file_size_limit(const fs::path& dir) {
  std::string before = "node_modules\n";
  std::ofstream(dir / ".gitignore", std::ios::binary) << before;
  // Ignoring SIGXFSZ turns a write past the limit into a File too large error instead of killing
  // the process.
  std::signal(SIGXFSZ, SIG_IGN);
  // The limit is 16 bytes against 13 already present, so the 14 appended bytes cannot all fit and
  // the write stops part way.
  rlimit limit{before.size() + 3, before.size() + 3};
  setrlimit(RLIMIT_FSIZE, &limit);
  auto result = StorageEngine::ensure_gitignore(dir);
  bool ok = !result.ok() && result.error().message() == "I/O error: File too large (os error 27)" &&
            read_file(dir / ".gitignore") == before;
  // Exits without running destructors or exit handlers; the exit code alone carries the result to
  // the parent.
  std::_Exit(ok ? 0 : 1);
}

TEST(StorageConfig, AFailedAppendLeavesTheGitignoreAsItWas) {
  TempDir tmp;
  // EXPECT_EXIT runs the body in a child process, so the lowered limit and ignored signal never
  // reach later tests.
  EXPECT_EXIT(append_beyond_file_size_limit(tmp.path()), ::testing::ExitedWithCode(0), "");
}

TEST(StorageConfig, StorePaths) {
  TempDir tmp;
  auto local = StorageEngine::from_env(vars({{"TEV_DIR", tmp.path().string()}}));
  ASSERT_TRUE(local.ok()) << local.error();
  // Local store paths are the absolute filesystem path without its leading slash.
  std::string base = tmp.path().string().substr(1) + "/.tev-assets/";
  EXPECT_EQ((*local)->build_store_path("abc.png")->text(), base + "abc.png");
  EXPECT_EQ((*local)->build_store_path("abc.a/b")->text(), base + "abc.a/b");
  // Dots inside a segment are allowed; only a segment that is exactly .. is refused.
  EXPECT_EQ((*local)->build_store_path("abc.../x")->text(), base + "abc.../x");
  EXPECT_EQ((*local)->build_store_path("abc.")->text(), base + "abc.");

  LogCapture log;
  auto refused = (*local)->build_store_path("abc.a/../b");
  ASSERT_FALSE(refused.ok());
  std::string file = (tmp.path() / ".tev-assets" / "abc.a/../b").string();
  // The message holds the full filesystem path plus the converter's reason, and both are also
  // logged as fields.
  EXPECT_EQ(refused.error().message(),
            "invalid storage path: cannot convert '" + file + "' to store path: path segment '..' is not allowed");
  auto event = log.find("failed to convert local filesystem path to store path");
  EXPECT_EQ(event.fields["path"], file);
  EXPECT_EQ(event.fields["error"], "path segment '..' is not allowed");

  auto s3 = StorageEngine::from_env(s3_environment());
  ASSERT_TRUE(s3.ok()) << s3.error();
  EXPECT_EQ((*s3)->build_store_path("abc.png")->text(), ".tev-assets/abc.png");
  // The S3 backend does not refuse a .. segment but percent-encodes its dots.
  EXPECT_EQ((*s3)->build_store_path("abc.x/../y")->text(), ".tev-assets/abc.x/%2E%2E/y");
}

}  // namespace
}  // namespace tev::storage
