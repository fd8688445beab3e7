#include "core/kept_text.h"

namespace tev {
namespace {

struct ThreadText {
  std::string text;
  bool lent = false;
};

thread_local ThreadText t_text;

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
  if (kept.text.capacity() > kKeptTextBytes) std::string().swap(kept.text);
  kept.lent = false;
}

}  // namespace tev
