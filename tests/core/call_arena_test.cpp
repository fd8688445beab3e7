#include "core/call_arena.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/address_sanitizer.h"
#include "core/huge_pages.h"
#include "core/json_read.h"
#include "core/json_write.h"
#include "core/kept_text.h"
#include "core/manifest.h"
#include "tests/core/support/in_child.h"
#include "tests/core/support/sanitizers.h"

namespace tev {
namespace {

using Bytes = std::vector<unsigned char, CallAllocator<unsigned char>>;

constexpr size_t kBlock = 1 << 20;

// The address a fresh scope hands out for one block of kBlock bytes, filled with `fill`:
// the region's, which outlives the block.
const unsigned char* block_in_a_scope(unsigned char fill) {
  CallScope scope;
  Bytes bytes(kBlock, fill);
  const unsigned char* address = bytes.data();
  return address;
}

// Whether any page of [p, p + bytes) is mapped in this process.
bool mapped(const void* p, size_t bytes) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const auto first = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
  for (uintptr_t at = first; at < reinterpret_cast<uintptr_t>(p) + bytes; at += page) {
    unsigned char state = 0;
    if (::mincore(reinterpret_cast<void*>(at), page, &state) == 0 || errno != ENOMEM) return true;
  }
  return false;
}

TEST(CallArena, RepeatedScopesReuseTheSameStorage) {
  const unsigned char* first = block_in_a_scope(1);
  EXPECT_EQ(block_in_a_scope(2), first);
  EXPECT_EQ(block_in_a_scope(3), first);
}

TEST(CallArena, NestedScopesKeepTheOuterScopesMemoryUntilTheOutermostCloses) {
  CallScope outer;
  Bytes a(kBlock, 1);
  {
    CallScope inner;
    Bytes b(kBlock, 2);
    EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](unsigned char c) { return c == 1; }));
  }
  Bytes c(kBlock, 3);
  EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](unsigned char c) { return c == 1; }));
  EXPECT_TRUE(std::all_of(c.begin(), c.end(), [](unsigned char c) { return c == 3; }));
}

// What no longer fits the region is carved from blocks mapped for the call, which go when
// the scope closes; the region goes on serving what fits it.
TEST(CallArena, WhatDoesNotFitTheRegionComesFromBlocksThatGoWithTheScope) {
#if defined(TEV_ADDRESS_SANITIZER)
  GTEST_SKIP() << "poisoning what is carved would write gigabytes of shadow memory";
#endif
  const unsigned char* base = block_in_a_scope(1);
  const unsigned char* beyond_address = nullptr;
  {
    CallScope scope;
    // Past the kept bytes only where the full range was reserved; carving touches nothing.
    void* probe = call_arena::allocate(2 * call_arena::kKeptBytes, 1);
    call_arena::deallocate(probe, 2 * call_arena::kKeptBytes, 1);
    if (probe != base) GTEST_SKIP() << "no full reservation on this machine";
    void* most = call_arena::allocate(call_arena::kReservedBytes - kBlock, 1);
    ASSERT_EQ(most, base);
    Bytes small(kBlock / 2, 1);
    Bytes beyond(2 * kBlock, 2);
    Bytes after(kBlock / 4, 3);
    Bytes more_beyond(kBlock, 4);
    const auto in_region = [&](const unsigned char* p) { return p >= base && p < base + call_arena::kReservedBytes; };
    EXPECT_TRUE(in_region(small.data()));
    EXPECT_FALSE(in_region(beyond.data()));
    EXPECT_TRUE(in_region(after.data()));
    EXPECT_EQ(more_beyond.data(), beyond.data() + beyond.size());
    EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](unsigned char c) { return c == 1; }));
    EXPECT_TRUE(std::all_of(beyond.begin(), beyond.end(), [](unsigned char c) { return c == 2; }));
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](unsigned char c) { return c == 3; }));
    EXPECT_TRUE(std::all_of(more_beyond.begin(), more_beyond.end(), [](unsigned char c) { return c == 4; }));
    beyond_address = beyond.data();
  }
  EXPECT_FALSE(mapped(beyond_address, 3 * kBlock));
  EXPECT_EQ(block_in_a_scope(5), base);
}

// How many of the pages of [begin, end) the process holds in memory.
size_t resident_pages(const unsigned char* begin, const unsigned char* end) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const auto first = reinterpret_cast<uintptr_t>(begin) & ~(page - 1);
  const size_t count = (reinterpret_cast<uintptr_t>(end) - first + page - 1) / page;
  std::vector<unsigned char> states(count);
  if (::mincore(reinterpret_cast<void*>(first), count * page, states.data()) != 0) return SIZE_MAX;
  return static_cast<size_t>(std::count_if(states.begin(), states.end(), [](unsigned char s) { return s & 1; }));
}

TEST(CallArena, PagesALargeCallTouchedAboveTheKeptOnesGoBackWhenTheScopeCloses) {
  const unsigned char* base = block_in_a_scope(1);
  const size_t large = 3 * call_arena::kKeptBytes;
  {
    CallScope scope;
    Bytes bytes(large, 5);
    if (bytes.data() != base) GTEST_SKIP() << "the kernel refused the full reservation";
    EXPECT_EQ(resident_pages(base + large - kBlock, base + large), kBlock / static_cast<size_t>(::sysconf(_SC_PAGESIZE)));
  }
  // The kept pages end on a huge page's edge at most 2 MB below the bound.
  const unsigned char* above = base + call_arena::kKeptBytes;
  EXPECT_EQ(resident_pages(above, base + large), 0u);
  EXPECT_GT(resident_pages(base, base + kBlock), 0u);
  // Given back, not unmapped: the next large call is carved at the same place.
  CallScope scope;
  Bytes again(large, 6);
  EXPECT_EQ(again.data(), base);
  EXPECT_EQ(again.back(), 6);
}

// The process's address space now, from /proc/self/statm (in pages).
size_t address_space_bytes() {
  size_t pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%zu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  return pages * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// Caps the address space of this process (a forked child) at what it maps now and
// `headroom` more: full reservations are then not made.
bool cap_address_space(size_t headroom) {
  const rlim_t limit = address_space_bytes() + headroom;
  const rlimit bound{limit, limit};
  return ::setrlimit(RLIMIT_AS, &bound) == 0;
}

// A thread that holds the kept bytes alone serves a larger call from blocks of its own,
// never from the C library's heap, whose arenas would keep the pages; between calls, and
// after it ended, it holds nothing more.
TEST(CallArena, AThreadRefusedTheFullReservationKeepsTheKeptBytesAndBlocksServeTheRest) {
#if defined(TEV_SANITIZED)
  GTEST_SKIP() << "the sanitizer's own reservations do not run under an address-space limit";
#endif
  EXPECT_EQ(testing::in_child([] {
              // Room for the kept bytes and a large call, not for a full reservation.
              if (!cap_address_space(call_arena::kKeptBytes * 8)) return false;
              bool held = false;
              const size_t regions = call_arena::reserved_regions();
              std::thread([&] {
                const size_t before = address_space_bytes();
                const unsigned char* large_address = nullptr;
                for (int call = 0; call < 3; ++call) {
                  CallScope scope;
                  Bytes first(kBlock, 1);
                  Bytes large(2 * call_arena::kKeptBytes, 2);
                  Bytes after(kBlock, 3);
                  const auto in_kept = [&](const unsigned char* p) {
                    return p >= first.data() && p < first.data() + call_arena::kKeptBytes;
                  };
                  if (!in_kept(after.data()) || in_kept(large.data()) || large.back() != 2 || after.back() != 3 ||
                      first.front() != 1)
                    return;
                  large_address = large.data();
                }
                // The region stays, the blocks went.
                held = !mapped(large_address, 2 * call_arena::kKeptBytes) &&
                       address_space_bytes() <= before + call_arena::kKeptBytes;
              }).join();
              return held && call_arena::reserved_regions() == regions;
            }),
            0);
}

// Blocks are carved in order, each at least as large as those before it together, and
// a request larger than any block takes one of its own size.
TEST(CallArena, BlocksGrowWithTheCallAndHoldRequestsOfAnySize) {
#if defined(TEV_SANITIZED)
  GTEST_SKIP() << "the sanitizer's own reservations do not run under an address-space limit";
#endif
  EXPECT_EQ(testing::in_child([] {
              if (!cap_address_space(size_t{2} << 30)) return false;
              bool held = true;
              std::thread([&] {
                CallScope scope;
                Bytes kept(call_arena::kKeptBytes - kBlock / 2, 0);
                std::vector<Bytes> pieces;
                const auto fill = [](size_t size) { return static_cast<unsigned char>(size / kBlock); };
                for (size_t size : {kBlock, 60 * kBlock, 10 * kBlock, 300 * kBlock, 1 * kBlock})
                  pieces.emplace_back(size, fill(size));
                for (const Bytes& piece : pieces)
                  held = held && std::all_of(piece.begin(), piece.end(),
                                             [&](unsigned char c) { return c == fill(piece.size()); });
                // The first two share the first block; the largest takes one of its size,
                // where the last still fits.
                held = held && pieces[1].data() == pieces[0].data() + kBlock &&
                       pieces[4].data() == pieces[3].data() + 300 * kBlock;
              }).join();
              return held;
            }),
            0);
}

TEST(CallArena, MemoryMadeOutsideAScopeIsFreedInsideOne) {
  Bytes outside(kBlock, 1);
  CallScope scope;
  Bytes inside(kBlock, 2);
  outside = Bytes();
  inside.assign(2 * kBlock, 3);
  EXPECT_EQ(inside.size(), 2 * kBlock);
}

TEST(CallArena, AThreadThatEndsGivesItsRegionBack) {
  const size_t before = call_arena::reserved_regions();
  size_t during = 0;
  std::thread([&] {
    CallScope scope;
    Bytes bytes(kBlock, 1);
    during = call_arena::reserved_regions();
  }).join();
  EXPECT_EQ(during, before + 1);
  EXPECT_EQ(call_arena::reserved_regions(), before);
}

TEST(CallArena, AForkedChildWritesItsOwnCopyOfTheRegion) {
  const unsigned char* block = block_in_a_scope(1);
  EXPECT_EQ(testing::in_child([&] {
              CallScope scope;
              Bytes bytes(kBlock, 7);
              return bytes.data() == block && bytes[kBlock - 1] == 7;
            }),
            0);
  CallScope scope;
  Bytes bytes;
  bytes.reserve(kBlock);
  ASSERT_EQ(bytes.data(), block);
  // The parent's pages still hold what the parent wrote, not the child's sevens.
  EXPECT_EQ(*block, 1);
  EXPECT_EQ(block[kBlock - 1], 1);
}

#if defined(TEV_ADDRESS_SANITIZER)
TEST(CallArenaDeathTest, AUseAfterTheScopeClosedIsReportedUnderTheAddressSanitizer) {
  const unsigned char* block = block_in_a_scope(1);
  EXPECT_DEATH((void)*static_cast<const volatile unsigned char*>(block), "use-after-poison");
}
#endif

TEST(CallArena, AManifestReadInAScopeEqualsOneReadOutside) {
  const std::string text =
      R"({"id":"tev://w/character/c","name":"C","entity_type":"character","version":3,)"
      R"("properties":{"b":[1,-2,3.5,{"x":null}],"a":{"k":"v","t":true}},)"
      R"("representations":{"r":{"hash":"h","format":"png"}},"references":{"z":"tev://w/scene/s"}})";
  auto outside = Manifest::from_json(text);
  ASSERT_TRUE(outside.ok());
  for (int round = 0; round < 3; ++round) {
    CallScope scope;
    auto inside = Manifest::from_json(text);
    ASSERT_TRUE(inside.ok());
    EXPECT_EQ(*inside, *outside);
    EXPECT_EQ(*inside->to_json(), *outside->to_json());
    EXPECT_EQ(*inside->to_yaml(), *outside->to_yaml());
  }
}

// A text that outgrows the thread's buffer is copied out whole, and the buffer keeps the
// capacity it grew to for the next call; a text written while the buffer is lent has one of
// its own.
TEST(CallArena, AKeptTextKeepsTheCapacityItGrewTo) {
  const std::string large(3 * kBlock + 5, 'x');
  size_t grown = 0;
  const char* grown_block = nullptr;
  {
    KeptText kept;
    kept.text().append(large);
    {
      KeptText nested;
      nested.text().append(large).append("y");
      EXPECT_EQ(nested.settled(), large + "y");
      EXPECT_NE(nested.text().data(), kept.text().data());
    }
    EXPECT_EQ(kept.settled(), large);
    grown_block = kept.text().data();
    grown = kept.text().capacity();
  }
  KeptText again;
  EXPECT_TRUE(again.text().empty());
  EXPECT_EQ(again.text().capacity(), grown);
  EXPECT_EQ(again.text().data(), grown_block);
  again.text() = "small";
  EXPECT_EQ(again.settled(), "small");
}

TEST(CallArena, AKeptTextGivesBackItsPagesAboveTheBoundAndKeepsItsBlock) {
  const size_t large = 3 * KeptText::kKeptTextBytes;
  const unsigned char* data = nullptr;
  size_t capacity = 0;
  {
    KeptText kept;
    kept.text().assign(large, 'x');
    data = reinterpret_cast<const unsigned char*>(kept.text().data());
    capacity = kept.text().capacity();
    EXPECT_EQ(kept.settled().size(), large);
  }
  // Whole huge pages inside the block, from below the bound up to the last whole one.
  const auto* last_whole =
      reinterpret_cast<const unsigned char*>(huge_pages::floor(reinterpret_cast<uintptr_t>(data + capacity)));
  EXPECT_EQ(resident_pages(data + KeptText::kKeptTextBytes, last_whole), 0u);
  EXPECT_GT(resident_pages(data, data + kBlock), 0u);
  KeptText again;
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(again.text().data()), data);
  again.text().assign(large, 'y');
  EXPECT_EQ(again.text().front(), 'y');
  EXPECT_EQ(again.text().back(), 'y');
}

// A text larger than the pool holds is unmapped when its thread ends.
TEST(CallArena, AThreadThatEndsUnmapsItsKeptText) {
  static_assert(3 * KeptText::kKeptTextBytes > KeptText::kPooledBytes);
  const char* data = nullptr;
  size_t capacity = 0;
  std::thread([&] {
    KeptText kept;
    kept.text().assign(3 * KeptText::kKeptTextBytes, 'x');
    EXPECT_EQ(kept.settled().size(), 3 * KeptText::kKeptTextBytes);
    data = kept.text().data();
    capacity = kept.text().capacity();
  }).join();
  EXPECT_FALSE(mapped(data, capacity));
}

// Takes every text out of the pool: threads that each lend the thread's text, and so take
// the largest pooled one, until one finds the pool empty. They hold the texts until the
// process ends; for a forked child, which ends without them.
void drain_text_pool() {
  for (bool empty = false; !empty;) {
    int lent[2];
    if (::pipe(lent) != 0) return;
    std::thread([&, lent] {
      KeptText kept;
      const bool none = kept.text().capacity() + 1 < 256 * 1024;
      char byte = none ? 0 : 1;
      if (::write(lent[1], &byte, 1) != 1) return;
      ::pause();
    }).detach();
    char byte = 0;
    empty = ::read(lent[0], &byte, 1) != 1 || byte == 0;
  }
}

// The texts threads wrote, left when they ended; the threads were alive together, so each
// wrote into a block of its own.
struct EndedText {
  const char* data;
  size_t capacity;
};

std::vector<EndedText> texts_of_ended_threads(size_t count, size_t bytes) {
  std::vector<EndedText> ended(count);
  int written[2], release[2];
  if (::pipe(written) != 0 || ::pipe(release) != 0) return {};
  std::vector<std::thread> threads;
  for (size_t i = 0; i < count; ++i) {
    threads.emplace_back([&, i] {
      KeptText kept;
      kept.text().assign(bytes, 'e');
      ended[i] = {kept.settled().data(), kept.text().capacity()};
      char byte = 1;
      if (::write(written[1], &byte, 1) != 1) return;
      (void)::read(release[0], &byte, 1);
    });
  }
  for (size_t i = 0; i < count; ++i) {
    char byte;
    if (::read(written[0], &byte, 1) != 1) break;
  }
  ::close(release[1]);
  for (auto& thread : threads) thread.join();
  for (int fd : {written[0], written[1], release[0]}) ::close(fd);
  return ended;
}

// A fresh thread writes into the text an ended thread left, without mapping another block.
TEST(CallArena, AFreshThreadWritesIntoTheTextAnEndedThreadLeft) {
  EXPECT_EQ(testing::in_child([] {
              drain_text_pool();
              const EndedText ended = texts_of_ended_threads(1, 3 << 20)[0];
              bool same = false;
              std::thread([&] {
                KeptText kept;
                same = kept.text().data() == ended.data && kept.text().empty() &&
                       kept.text().capacity() == ended.capacity;
                kept.text().assign(3 << 20, 'f');
                same = same && kept.settled().data() == ended.data;
              }).join();
              return same;
            }),
            0);
}

// The pool holds at most its number of texts and its bytes of mappings, each text with at
// most the kept bytes resident; whatever finds no room is unmapped.
TEST(CallArena, ThePoolOfEndedThreadsTextsStaysWithinItsBound) {
  EXPECT_EQ(testing::in_child([] {
              drain_text_pool();
              const std::vector<EndedText> small = texts_of_ended_threads(6, 1 << 20);
              const auto still_mapped = [](const std::vector<EndedText>& texts) {
                return std::count_if(texts.begin(), texts.end(),
                                     [](const EndedText& text) { return mapped(text.data, 1); });
              };
              bool held = still_mapped(small) == static_cast<long>(KeptText::kPooledTexts);
              drain_text_pool();
              const size_t bytes = 2 * KeptText::kKeptTextBytes;
              const std::vector<EndedText> large = texts_of_ended_threads(2, bytes);
              static_assert(2 * (2 * KeptText::kKeptTextBytes) > KeptText::kPooledBytes);
              held = held && still_mapped(large) == 1;
              const auto* data = reinterpret_cast<const unsigned char*>(
                  mapped(large[0].data, 1) ? large[0].data : large[1].data);
              return held && resident_pages(data + KeptText::kKeptTextBytes, data + bytes) == 0;
            }),
            0);
}

// A forked child unmaps the pool's texts as well: the threads that left them were the
// parent's.
TEST(CallArena, AForkedChildGivesBackThePooledTexts) {
  EXPECT_EQ(testing::in_child([] {
              drain_text_pool();
              const std::vector<EndedText> pooled = texts_of_ended_threads(2, 1 << 20);
              const auto any_mapped = [&] { return mapped(pooled[0].data, 1) || mapped(pooled[1].data, 1); };
              const bool held = mapped(pooled[0].data, 1) && mapped(pooled[1].data, 1);
              return held && testing::in_child([&] { return !any_mapped(); }) == 0 && any_mapped();
            }),
            0);
}

// Threads that each made a call and wait, with small stacks so that the region alone tells
// how much address space a thread holds; `started` counts those that made their call.
// Released, and joined, when this goes.
class WaitingThreads {
 public:
  explicit WaitingThreads(size_t count) {
    if (::pipe(pipes_.release) != 0 || ::pipe(pipes_.called) != 0) return;
    pthread_attr_t attr;
    ::pthread_attr_init(&attr);
    ::pthread_attr_setstacksize(&attr, size_t{64} << 10);
    for (size_t i = 0; i < count; ++i) {
      pthread_t thread;
      if (::pthread_create(&thread, &attr, &call_then_wait, &pipes_) != 0) break;
      threads_.push_back(thread);
    }
    ::pthread_attr_destroy(&attr);
    char byte;
    for (size_t i = 0; i < threads_.size(); ++i) {
      if (::read(pipes_.called[0], &byte, 1) != 1) return;
      ++started_;
    }
  }
  ~WaitingThreads() {
    ::close(pipes_.release[1]);
    for (pthread_t thread : threads_) ::pthread_join(thread, nullptr);
    for (int fd : {pipes_.release[0], pipes_.called[0], pipes_.called[1]}) ::close(fd);
  }
  size_t started() const { return started_; }

 private:
  struct Pipes {
    int release[2] = {-1, -1};
    int called[2] = {-1, -1};
  };

  static void* call_then_wait(void* pipes) {
    auto& [release, called] = *static_cast<Pipes*>(pipes);
    {
      CallScope scope;
      Bytes bytes(64, 1);
    }
    char byte = 1;
    if (::write(called[1], &byte, 1) != 1) return nullptr;
    while (::read(release[0], &byte, 1) < 0 && errno == EINTR) {
    }
    return nullptr;
  }

  Pipes pipes_;
  std::vector<pthread_t> threads_;
  size_t started_ = 0;
};

// Whether full reservations are possible here: no address-space limit and no strict
// overcommit policy, where every region would be charged in full.
bool full_reservations_possible() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) return false;
  int mode = 0;
  if (FILE* policy = std::fopen("/proc/sys/vm/overcommit_memory", "r")) {
    if (std::fscanf(policy, "%d", &mode) != 1) mode = 2;
    std::fclose(policy);
  }
  return mode != 2;
}

// A number read from a file, or SIZE_MAX when the file is missing or says "max".
size_t number_in(const std::string& path) {
  size_t number = SIZE_MAX;
  if (FILE* file = std::fopen(path.c_str(), "r")) {
    if (std::fscanf(file, "%zu", &number) != 1) number = SIZE_MAX;
    std::fclose(file);
  }
  return number;
}

// How many more tasks this process may start, as far as the kernel's and the cgroup's
// limits tell; the machine's other tasks count against the kernel's.
size_t tasks_allowed() {
  size_t allowed = std::min(number_in("/proc/sys/kernel/threads-max"), number_in("/proc/sys/kernel/pid_max"));
  rlimit tasks{};
  if (::getrlimit(RLIMIT_NPROC, &tasks) == 0 && tasks.rlim_cur != RLIM_INFINITY) {
    allowed = std::min<size_t>(allowed, tasks.rlim_cur);
  }
  char group[4096] = {};
  if (FILE* cgroup = std::fopen("/proc/self/cgroup", "r")) {
    if (std::fscanf(cgroup, "0::%4095s", group) != 1) group[0] = 0;
    std::fclose(cgroup);
  }
  const std::string directory = std::string("/sys/fs/cgroup") + group;
  const size_t most = number_in(directory + "/pids.max");
  const size_t now = number_in(directory + "/pids.current");
  if (most != SIZE_MAX && now != SIZE_MAX) allowed = std::min(allowed, most > now ? most - now : 0);
  return allowed;
}

// With more threads alive after a call than the address space would hold full
// reservations for, the process can still start a thread and map a large block.
TEST(CallArena, ThousandsOfThreadsLeaveRoomToStartMoreAndToMapLargeBlocks) {
#if defined(TEV_SANITIZED)
  GTEST_SKIP() << "the sanitizer's own memory per thread is the limit there";
#endif
  constexpr size_t kThreads = 9'000;
  if (!full_reservations_possible()) GTEST_SKIP() << "no full reservations here, so nothing to bound";
  if (tasks_allowed() < kThreads + 2'000) GTEST_SKIP() << "this machine allows fewer threads";
  EXPECT_EQ(testing::in_child([] {
              WaitingThreads waiting(kThreads);
              if (waiting.started() != kThreads) return false;
              const size_t held = call_arena::reserved_bytes();
              bool more = false;
              std::thread([&] { more = true; }).join();
              const size_t large = size_t{256} << 20;
              void* block = ::mmap(nullptr, large, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
              const bool mapped_large = block != MAP_FAILED;
              if (mapped_large) ::munmap(block, large);
              return more && mapped_large &&
                     held <= call_arena::kFullReservationsBudget + kThreads * call_arena::kKeptBytes;
            }),
            0);
}

// The address of the thread's kept text after a call wrote `bytes` into it.
const char* text_of_a_call(size_t bytes) {
  KeptText kept;
  kept.text().assign(bytes, 't');
  return kept.settled().data();
}

// In a child, the regions and kept texts of the parent's other threads are unmapped, and
// the forking thread keeps its kept bytes alone until a call needs more, when it reserves
// again.
TEST(CallArena, AForkedChildUnmapsTheRegionsOfThreadsItDoesNotHave) {
  const unsigned char* own = block_in_a_scope(1);
  {
    CallScope scope;
    void* probe = call_arena::allocate(2 * call_arena::kKeptBytes, 1);
    call_arena::deallocate(probe, 2 * call_arena::kKeptBytes, 1);
    if (probe != own) GTEST_SKIP() << "no full reservation on this machine";
  }
  const char* own_text = text_of_a_call(kBlock);
  std::vector<const unsigned char*> others(4);
  std::vector<const char*> other_texts(others.size());
  int release[2];
  ASSERT_EQ(::pipe(release), 0);
  std::vector<std::thread> threads;
  int started[2];
  ASSERT_EQ(::pipe(started), 0);
  for (size_t i = 0; i < others.size(); ++i) {
    threads.emplace_back([&, i] {
      others[i] = block_in_a_scope(2);
      other_texts[i] = text_of_a_call(kBlock);
      char byte = 1;
      EXPECT_EQ(::write(started[1], &byte, 1), 1);
      EXPECT_EQ(::read(release[0], &byte, 1), 0);
    });
  }
  for (size_t i = 0; i < others.size(); ++i) {
    char byte;
    ASSERT_EQ(::read(started[0], &byte, 1), 1);
  }
  EXPECT_EQ(testing::in_child([&] {
              bool held = call_arena::reserved_regions() == 1 && call_arena::reserved_bytes() <= call_arena::kKeptBytes;
              for (const unsigned char* other : others) held = held && !mapped(other, kBlock);
              for (const char* text : other_texts) held = held && !mapped(text, kBlock);
              held = held && mapped(own, kBlock) && !mapped(own + call_arena::kKeptBytes, kBlock) &&
                     mapped(own_text, kBlock);
              {
                CallScope scope;
                Bytes kept(kBlock, 3);
                held = held && kept.data() == own;
                Bytes large(2 * call_arena::kKeptBytes, 4);
                held = held && large.back() == 4;
              }
              CallScope scope;
              return held && call_arena::reserved_bytes() == call_arena::kReservedBytes;
            }),
            0);
  ::close(release[1]);
  for (auto& thread : threads) thread.join();
  for (int fd : {release[0], started[0], started[1]}) ::close(fd);
  for (const unsigned char* other : others) EXPECT_FALSE(mapped(other, kBlock));
  // The texts of ended threads are unmapped, or kept for fresh threads within the pool's bound.
  EXPECT_LE(std::count_if(other_texts.begin(), other_texts.end(), [](const char* text) { return mapped(text, kBlock); }),
            static_cast<long>(KeptText::kPooledTexts));
  EXPECT_TRUE(mapped(own, kBlock));
}

// The blocks of a call that another thread is making at the fork are unmapped in the child,
// and the parent's thread goes on with them.
TEST(CallArena, AForkedChildUnmapsTheBlocksOfACallInAnotherThread) {
#if defined(TEV_SANITIZED)
  GTEST_SKIP() << "the sanitizer's own reservations do not run under an address-space limit";
#endif
  EXPECT_EQ(testing::in_child([] {
              // Regions of the kept bytes alone, so that a call of more takes blocks.
              if (!cap_address_space(size_t{1} << 30)) return false;
              const unsigned char* block = nullptr;
              int made[2], release[2];
              if (::pipe(made) != 0 || ::pipe(release) != 0) return false;
              bool intact = false;
              std::thread caller([&] {
                CallScope scope;
                Bytes large(2 * call_arena::kKeptBytes, 7);
                block = large.data();
                char byte = 1;
                if (::write(made[1], &byte, 1) != 1 || ::read(release[0], &byte, 1) != 0) return;
                intact = std::all_of(large.begin(), large.end(), [](unsigned char c) { return c == 7; });
              });
              char byte;
              const bool started = ::read(made[0], &byte, 1) == 1;
              const bool in_child_unmapped =
                  started && mapped(block, kBlock) && testing::in_child([&] { return !mapped(block, kBlock); }) == 0;
              ::close(release[1]);
              caller.join();
              return in_child_unmapped && intact && !mapped(block, kBlock);
            }),
            0);
}

// A thread's region is unmapped with no sanitizer poison left behind: memory mapped later
// at the same addresses is written freely.
TEST(CallArena, MemoryMappedWhereAnEndedThreadsRegionWasIsWrittenFreely) {
  unsigned char* base = nullptr;
  const size_t bytes = 4 * kBlock;
  std::thread([&] {
    CallScope scope;
    Bytes carved(bytes, 1);
    base = carved.data();
  }).join();
  void* again = ::mmap(base, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  ASSERT_EQ(again, base) << "the region's addresses are still mapped";
  std::fill(base, base + bytes, 7);
  EXPECT_EQ(base[bytes - 1], 7);
  ::munmap(again, bytes);
}

}  // namespace
}  // namespace tev
