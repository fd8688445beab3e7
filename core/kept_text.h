#ifndef TEV_CORE_KEPT_TEXT_H
#define TEV_CORE_KEPT_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace tev {

// The thread's buffer for a text that a call builds and then copies out (a result handed
// to Python), kept between calls so that repeated calls write into the same pages. The
// text never leaves in it: the holder copies it before the buffer is given back. The
// buffer keeps its capacity, however large, so that a repeated large call does not take
// and give back a fresh block of the C library each time; but of its pages only the first
// kKeptTextBytes stay with the thread: the rest go back to the kernel when the buffer is
// given back, and are taken again (as huge pages, where the kernel has them) when a large
// text is next written. The thread's buffer is freed when the thread ends.
class KeptText {
 public:
  static constexpr size_t kKeptTextBytes = size_t{8} << 20;

  // The thread's buffer, empty; a buffer of its own when the thread's is already lent.
  KeptText();
  ~KeptText();
  KeptText(const KeptText&) = delete;
  KeptText& operator=(const KeptText&) = delete;

  std::string& text() { return *text_; }

  // The text written, to be copied out at once. A text that outgrew the buffer during
  // this call is first moved to a block of the capacity it grew to, and the grown block
  // freed: a C library that gives large blocks mappings of their own raises the size from
  // which it does so to the largest such block freed (glibc does), so the copy made next,
  // as large, and those of later calls come from its heap, whose pages stay, rather than
  // from a mapping made for this call and fresh heap pages on the next. Only a call that
  // outgrows the buffer pays the extra copy.
  std::string_view settled();

 private:
  std::string* text_;
  std::string own_;
  size_t lent_capacity_;
};

}  // namespace tev

#endif  // TEV_CORE_KEPT_TEXT_H
