#include "core/kept_text.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#include "core/huge_pages.h"
#include "core/thread_list.h"

namespace tev {
namespace {

struct ThreadText;

// Every thread's buffer, so that a process made by fork() can unmap those of the threads
// it does not have.
ThreadList<ThreadText> g_texts;

// The thread's own buffer once made; plain, so that reaching it makes nothing.
thread_local ThreadText* t_own_text = nullptr;

// The buffers of ended threads, kept for threads that have none yet, so that a fresh thread
// writes a large text into pages already taken, as it would into the C library's heap,
// rather than mapping and zeroing every block its text grows through. Used under the lock
// of g_texts.
class TextPool {
 public:
  static constexpr size_t kSlots = KeptText::kPooledTexts;
  static constexpr size_t kBytes = KeptText::kPooledBytes;

  // Takes the mapped block of `text`, leaving it empty, where there is room.
  bool put(ResultText& text) {
    const size_t block = text.capacity() + 1;
    if (block < result_text::kMappedFromBytes || count_ == kSlots) return false;
    const size_t length = result_text::mapped_length(block);
    if (length > kBytes - bytes_) return false;
    text.clear();
    slots_[count_++].swap(text);
    bytes_ += length;
    return true;
  }

  // Hands the largest pooled buffer to `text`, whose own block goes to `spare`.
  void take(ResultText& text, ResultText& spare) {
    if (count_ == 0) return;
    ResultText* largest = std::max_element(slots_, slots_ + count_, [](const ResultText& a, const ResultText& b) {
      return a.capacity() < b.capacity();
    });
    bytes_ -= result_text::mapped_length(largest->capacity() + 1);
    text.swap(*largest);
    largest->swap(spare);
    ResultText& last = slots_[--count_];
    if (largest != &last) largest->swap(last);
  }

  // For a forked child, whose threads never left these buffers.
  void empty() {
    for (size_t i = 0; i < count_; ++i) ResultText().swap(slots_[i]);
    count_ = 0;
    bytes_ = 0;
  }

 private:
  ResultText slots_[kSlots];
  size_t count_ = 0;
  size_t bytes_ = 0;
};

// Made on first use in storage of its own and never destroyed: threads may end, and hand
// their buffers in, after the process's static objects are gone.
TextPool& pool() {
  alignas(TextPool) static unsigned char storage[sizeof(TextPool)];
  static TextPool* const made = new (storage) TextPool;
  return *made;
}

struct ThreadText {
  ThreadText() {
    const std::lock_guard lock(g_texts.lock);
    g_texts.enlist(*this);
    t_own_text = this;
  }
  // The block goes to the pool or away under the lock too, so that a fork never finds it
  // delisted yet mapped.
  ~ThreadText() {
    const std::lock_guard lock(g_texts.lock);
    g_texts.delist(*this);
    t_own_text = nullptr;
    if (!pool().put(text)) ResultText().swap(text);
  }
  ThreadText(const ThreadText&) = delete;
  ThreadText& operator=(const ThreadText&) = delete;

  ResultText text;
  // Set while a call writes the text: a fork then may find the string between two blocks,
  // so the child leaves it alone rather than unmap what it names.
  std::atomic<bool> lent = false;
  // The thread's first text was written into a buffer from the pool, if it had one: only
  // then, so that calls with small results take no lock.
  bool pool_tried = false;
  ThreadList<ThreadText>::Links links;
};

thread_local ThreadText t_text;

// A mapped block of a thread this process does not have: its string is never used again.
void unmap_block(const ResultText& text) {
  const size_t block = text.capacity() + 1;
  if (block >= result_text::kMappedFromBytes) result_text::deallocate(const_cast<char*>(text.data()), block);
}

// The pool goes too: a child that starts threads of its own fills it again, and one that
// caps its address space has it back.
void give_back_for_the_child() {
  g_texts.for_each([](ThreadText& kept) {
    if (&kept != t_own_text && !kept.lent.load(std::memory_order_acquire)) unmap_block(kept.text);
  });
  g_texts.keep_only(t_own_text);
  pool().empty();
  g_texts.unlock_after_fork();
}

// Registered when the module is loaded, before any buffer can exist.
[[maybe_unused]] const bool registered_for_fork = ::pthread_atfork(
    [] { g_texts.lock_for_fork(); }, [] { g_texts.unlock_after_fork(); }, &give_back_for_the_child) == 0;

// Pages above the kept ones, as far as this call wrote (its terminating null included), go
// back to the kernel: a block that large is a mapping of whole huge pages starting on a
// huge page's edge, so whole huge pages go and the next large text takes them as huge
// pages again.
void give_back_above_kept(const ResultText& text, size_t written) {
  const size_t block = text.capacity() + 1;
  if (block <= KeptText::kKeptTextBytes) return;
  const auto data = reinterpret_cast<uintptr_t>(text.data());
  const uintptr_t to = std::min(data + result_text::mapped_length(block), huge_pages::ceil(data + written + 1));
  const uintptr_t from = data + KeptText::kKeptTextBytes;
  if (from < to) huge_pages::give_back(from, to);
}

}  // namespace

KeptText::KeptText() : text_(&own_), lent_capacity_(own_.capacity()) {
  ThreadText& kept = t_text;
  if (kept.lent.load(std::memory_order_relaxed)) return;
  kept.lent.store(true, std::memory_order_relaxed);
  kept.text.clear();
  if (!kept.pool_tried) {
    kept.pool_tried = true;
    ResultText spare;
    const std::lock_guard lock(g_texts.lock);
    pool().take(kept.text, spare);
  }
  text_ = &kept.text;
  lent_capacity_ = kept.text.capacity();
}

void KeptText::register_thread() { [[maybe_unused]] ThreadText& kept = t_text; }

std::string_view KeptText::settled() {
  if (text_->capacity() > lent_capacity_) {
    // Held in a variable the compiler must write, so that the block is really taken.
    void* volatile probe = std::malloc(text_->capacity());
    std::free(probe);
    lent_capacity_ = text_->capacity();
  }
  settled_ = true;
  settled_size_ = std::max(settled_size_, text_->size());
  return *text_;
}

KeptText::~KeptText() {
  if (text_ == &own_) return;
  ThreadText& kept = t_text;
  give_back_above_kept(kept.text, settled_ ? std::max(settled_size_, kept.text.size()) : kept.text.capacity());
  kept.text.clear();
  kept.lent.store(false, std::memory_order_release);
}

}  // namespace tev
