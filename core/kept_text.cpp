#include "core/kept_text.h"

namespace tev {
namespace {

struct ThreadText {
  std::string text;
  bool lent = false;
};

thread_local ThreadText t_text;

}  // namespace

KeptText::KeptText() : text_(&own_) {
  ThreadText& kept = t_text;
  if (kept.lent) return;
  kept.lent = true;
  kept.text.clear();
  text_ = &kept.text;
}

KeptText::~KeptText() {
  if (text_ == &own_) return;
  ThreadText& kept = t_text;
  if (kept.text.capacity() > kKeptTextBytes) std::string().swap(kept.text);
  kept.lent = false;
}

}  // namespace tev
