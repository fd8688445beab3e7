#ifndef TEV_CORE_KEPT_TEXT_H
#define TEV_CORE_KEPT_TEXT_H

#include <cstddef>
#include <string_view>

#include "core/result_text.h"

namespace tev {

// The thread's buffer for a text that a call builds and then copies out (a result handed
// to Python), kept between calls so that repeated calls write into the same pages. The
// text never leaves in it: the holder copies it before the buffer is given back. The
// buffer keeps its capacity, however large, so that a repeated large call grows nothing;
// but of its pages only the first kKeptTextBytes stay with the thread: the rest of what a
// call wrote goes back to the kernel when the buffer is given back, and is taken again (as
// huge pages, where the kernel has them) when a large text is next written. The buffer is
// a mapping of its own (core/result_text.h). When the thread ends it goes to a small pool
// of the process, from which a thread that has no buffer yet takes the largest, so that a
// fresh thread writes into pages already taken; what the pool has no room for is unmapped.
class KeptText {
 public:
  // Whole huge pages; with the call storage's kept bytes (core/call_arena.h), under 64 MB
  // per thread with room for the small blocks a call takes from the heap.
  static constexpr size_t kKeptTextBytes = size_t{6} << 20;
  // The pool of ended threads' buffers holds at most this many, of at most kPooledBytes of
  // mappings together (and kKeptTextBytes resident each).
  static constexpr size_t kPooledTexts = 4;
  static constexpr size_t kPooledBytes = size_t{16} << 20;

  // The thread's buffer, empty; a buffer of its own when the thread's is already lent.
  KeptText();
  ~KeptText();
  KeptText(const KeptText&) = delete;
  KeptText& operator=(const KeptText&) = delete;

  // Registers the destructor of the thread's buffer, which the C library does on first use
  // of thread-local objects and cannot do without memory (core/thread_entry.h).
  static void register_thread();

  ResultText& text() { return *text_; }

  // The text written, to be copied out at once. The C library maps a large block on its
  // own, touching all its pages afresh each time, unless it has seen a mapped block as
  // large freed (glibc raises its threshold to that block's size): when the text outgrew
  // the buffer during this call, a block of its capacity is taken and freed untouched
  // first, so that the copy made next and those of later calls come from its heap.
  std::string_view settled();

 private:
  ResultText* text_;
  ResultText own_;
  size_t lent_capacity_;
  // The most this call has written, known once settled: a call that ends unsettled (an
  // error) may have written more and cut back.
  size_t settled_size_ = 0;
  bool settled_ = false;
};

}  // namespace tev

#endif  // TEV_CORE_KEPT_TEXT_H
