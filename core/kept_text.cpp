#include "core/kept_text.h"

#include <sys/mman.h>

#include <cstdint>

namespace tev {
namespace {

constexpr uintptr_t kHugePageBytes = uintptr_t{2} << 20;

struct ThreadText {
  std::string text;
  bool lent = false;
  // The block whose pages above the kept ones were last advised to be huge pages: a block
  // of another size may come back at the same address.
  const char* advised = nullptr;
  size_t advised_capacity = 0;
};

thread_local ThreadText t_text;

uintptr_t huge_page_floor(uintptr_t address) { return address & ~(kHugePageBytes - 1); }
uintptr_t huge_page_ceil(uintptr_t address) { return huge_page_floor(address + kHugePageBytes - 1); }

// The buffer is the C library's block, and stays so: only whole huge pages inside it,
// holding nothing the emptied string still needs, go back to the kernel. The kept pages
// below them and the partial huge page at the block's end stay: less than kKeptTextBytes.
void give_back_above_kept(ThreadText& kept) {
  const auto data = reinterpret_cast<uintptr_t>(kept.text.data());
  const uintptr_t from = huge_page_ceil(data + KeptText::kKeptTextBytes - 2 * kHugePageBytes);
  const uintptr_t to = huge_page_floor(data + kept.text.capacity());
  if (from >= to) return;
  if (kept.advised != kept.text.data() || kept.advised_capacity != kept.text.capacity()) {
    // Where the kernel has no transparent huge pages this fails, and 4 KB pages serve.
    ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    kept.advised = kept.text.data();
    kept.advised_capacity = kept.text.capacity();
  }
  ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

}  // namespace

KeptText::KeptText() : text_(&own_), lent_capacity_(own_.capacity()) {
  ThreadText& kept = t_text;
  if (kept.lent) return;
  kept.lent = true;
  kept.text.clear();
  text_ = &kept.text;
  lent_capacity_ = kept.text.capacity();
}

std::string_view KeptText::settled() {
  if (text_->capacity() > lent_capacity_) {
    std::string moved;
    moved.reserve(text_->capacity());
    moved = *text_;
    text_->swap(moved);
    lent_capacity_ = text_->capacity();
  }
  return *text_;
}

KeptText::~KeptText() {
  if (text_ == &own_) return;
  ThreadText& kept = t_text;
  kept.text.clear();
  if (kept.text.capacity() > kKeptTextBytes) give_back_above_kept(kept);
  kept.lent = false;
}

}  // namespace tev
