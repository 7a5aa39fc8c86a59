// omu::ListLink_t<Tag> and omu::IntrusiveList<T, Tag>: a doubly linked list
// threaded through its elements. An element derives from ListLink_t<Tag> once
// per list it may be in; the list owns nothing and is not thread-safe (its
// owner guards it).
#pragma once

#include <cstddef>

namespace omu {

template <class Tag>
struct ListLink_t {
  ListLink_t* prev = nullptr;
  ListLink_t* next = nullptr;

  bool IsLinked() const noexcept { return prev != nullptr; }
};

template <class T, class Tag>
class IntrusiveList {
 public:
  using Link = ListLink_t<Tag>;

  IntrusiveList() noexcept = default;
  IntrusiveList(const IntrusiveList&) = delete;
  IntrusiveList& operator=(const IntrusiveList&) = delete;

  // REQUIRES: element not in a list of this tag.
  void PushBack(T* element) noexcept {
    Link* link = static_cast<Link*>(element);
    link->prev = last_ ? last_ : &kFirstMark;
    link->next = nullptr;
    if (last_) {
      last_->next = link;
    } else {
      first_ = link;
    }
    last_ = link;
  }
  // REQUIRES: element in this list.
  void Remove(T* element) noexcept {
    Link* link = static_cast<Link*>(element);
    Link* before = link->prev == &kFirstMark ? nullptr : link->prev;
    if (before) {
      before->next = link->next;
    } else {
      first_ = link->next;
    }
    if (link->next) {
      link->next->prev = link->prev;
    } else {
      last_ = before;
    }
    link->prev = link->next = nullptr;
  }
  bool Empty() const noexcept { return first_ == nullptr; }

  // Calls visit(T*) for each element in list order; visit must not unlink.
  template <class Visit>
  void ForEach(Visit visit) const {
    for (Link* link = first_; link; link = link->next) visit(static_cast<T*>(link));
  }

 private:
  // The prev of the first element, so that a linked element never has a null
  // prev.
  static inline Link kFirstMark{};
  Link* first_ = nullptr;
  Link* last_ = nullptr;
};

}  // namespace omu
