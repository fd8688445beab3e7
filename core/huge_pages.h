#ifndef TEV_CORE_HUGE_PAGES_H
#define TEV_CORE_HUGE_PAGES_H

#include <cstddef>
#include <cstdint>

// Pages of memory the module keeps for itself between calls (the call storage and the kept
// result text), handled in whole transparent huge pages: a large call takes 2 MB pages,
// 512 times fewer faults than 4 KB ones, and what goes back to the kernel splits none.
namespace tev::huge_pages {

inline constexpr uintptr_t kBytes = uintptr_t{2} << 20;

inline uintptr_t floor(uintptr_t address) { return address & ~(kBytes - 1); }
inline uintptr_t ceil(uintptr_t address) { return floor(address + kBytes - 1); }

// Asks for huge pages over [from, to) when it is next touched. Where the kernel has no
// transparent huge pages this fails, and 4 KB pages serve.
void advise(uintptr_t from, uintptr_t to);

// A private anonymous mapping of `length` bytes (whole huge pages) that starts on a huge
// page's edge and asks for huge pages, with `flags` added to the mapping's own; null when
// the kernel refuses it. Unmapped with munmap.
void* map(size_t length, int flags);

// Gives the pages of [from, to) back to the kernel; the range stays mapped, and reads as
// zeros when next touched.
void give_back(uintptr_t from, uintptr_t to);

}  // namespace tev::huge_pages

#endif  // TEV_CORE_HUGE_PAGES_H
