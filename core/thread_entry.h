#ifndef TEV_CORE_THREAD_ENTRY_H
#define TEV_CORE_THREAD_ENTRY_H

// What the C library allocates for a thread only when it is first used, taken when the
// thread first enters the module, while memory is still to be had: the thread-local blocks
// of the libraries loaded at run time (the C++ runtime's exception state among them, which
// the first exception thrown needs, even the std::bad_alloc of an exhausted heap) and the
// destructor registrations of the module's own thread-local storage. glibc cannot report
// a failure of either: it aborts the process. So a thread's first entry still ends the
// process when one of these few small allocations is refused; a refusal after them throws
// std::bad_alloc.
namespace tev::thread_entry {

// Called by every entry into the module from a thread: the module's functions and the
// threads it starts. Cheap once the thread has been prepared.
void prepare();

}  // namespace tev::thread_entry

#endif  // TEV_CORE_THREAD_ENTRY_H
