#ifndef TEV_CORE_THREAD_LIST_H
#define TEV_CORE_THREAD_LIST_H

#include <mutex>

namespace tev {

// A process-wide list of per-thread records of storage kept between calls, so that a
// process made by fork() can give back what the threads it does not have kept. A record
// holds `ThreadList<Record>::Links links`. Whoever changes the list holds `lock`; the
// list's owner holds it across fork() too (`lock_for_fork` and `unlock_after_fork` as the
// prepare and parent handlers of pthread_atfork), so the child finds the list whole.
template <class Record>
class ThreadList {
 public:
  struct Links {
    Record* previous = nullptr;
    Record* following = nullptr;
  };

  void enlist(Record& record) {
    record.links.following = first_;
    if (first_ != nullptr) first_->links.previous = &record;
    first_ = &record;
  }

  void delist(Record& record) {
    Links& links = record.links;
    if (links.previous != nullptr) links.previous->links.following = links.following;
    if (links.following != nullptr) links.following->links.previous = links.previous;
    if (first_ == &record) first_ = links.following;
    links = Links{};
  }

  template <class Visit>
  void for_each(Visit visit) const {
    for (Record* record = first_; record != nullptr; record = record->links.following) visit(*record);
  }

  // In a child: the records of the threads it does not have are dropped without a look,
  // and `own` (the forking thread's, or null) is listed alone.
  void keep_only(Record* own) {
    first_ = nullptr;
    if (own == nullptr) return;
    own->links = Links{};
    enlist(*own);
  }

  void lock_for_fork() { lock.lock(); }
  void unlock_after_fork() { lock.unlock(); }

  std::mutex lock;

 private:
  Record* first_ = nullptr;
};

}  // namespace tev

#endif  // TEV_CORE_THREAD_LIST_H
