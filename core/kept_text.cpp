#include "core/kept_text.h"

#include <cstdint>

#include "core/huge_pages.h"

namespace tev {
namespace {

struct ThreadText {
  std::string text;
  bool lent = false;
  // The block whose pages above the kept ones were last advised to be huge pages: a block
  // of another size may come back at the same address.
  const char* advised = nullptr;
  size_t advised_capacity = 0;
};

thread_local ThreadText t_text;

// The buffer is the C library's block, and stays so: only whole huge pages inside it,
// holding nothing the emptied string still needs, go back to the kernel. The kept pages
// below them and the partial huge page at the block's end stay: less than kKeptTextBytes.
void give_back_above_kept(ThreadText& kept) {
  const auto data = reinterpret_cast<uintptr_t>(kept.text.data());
  const uintptr_t from = huge_pages::ceil(data + KeptText::kKeptTextBytes - 2 * huge_pages::kBytes);
  const uintptr_t to = huge_pages::floor(data + kept.text.capacity());
  if (from >= to) return;
  if (kept.advised != kept.text.data() || kept.advised_capacity != kept.text.capacity()) {
    huge_pages::advise(from, to);
    kept.advised = kept.text.data();
    kept.advised_capacity = kept.text.capacity();
  }
  huge_pages::give_back(from, to);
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
