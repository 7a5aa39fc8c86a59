/*
 * Compares the priority-ordered TaskList with a plain vector model and checks that TaskInbox
 * neither loses nor reorders what several producers push. Both containers link handles through the
 * handles' own next field, so a chain passed in or taken out is walked by following next to null.
 * Handles owns every handle of a test and is declared before the container, so the handles outlive
 * it. Contents() reads a list without changing it.
 */
#include "omu/threading/detail/task_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

#include "omu/threading/detail/task_inbox.h"
#include "threading_fixture.h"

namespace {

using namespace threading_test;
using omu::threadpool::RunnableWaitable;
using omu::threadpool::TaskInbox;
using omu::threadpool::TaskList;

// Handles made for one test and released at its end; the handle's priority
// tells the list's order, its index in made() its identity.
class Handles {
 public:
  // Runs before the members are destroyed, so task_, which all handles share, is still alive while
  // they are released.
  ~Handles() {
    for (RunnableWaitable* handle : made_) handle->Release();
  }
  RunnableWaitable* Make(omu::int32 priority) {
    made_.push_back(RunnableWaitable::Create(&task_, priority));
    return made_.back();
  }
  // A handle not made here gives the count of handles made, one past the last index.
  int IndexOf(const RunnableWaitable* handle) const {
    return static_cast<int>(std::find(made_.begin(), made_.end(), handle) - made_.begin());
  }

 private:
  Task task_;
  std::vector<RunnableWaitable*> made_;
};

std::vector<RunnableWaitable*> Contents(const TaskList& list) {
  std::vector<RunnableWaitable*> contents;
  // The predicate refuses every handle, so the search visits the whole list in order and finds
  // nothing.
  list.FindIf([&](RunnableWaitable* handle) {
    contents.push_back(handle);
    return false;
  });
  return contents;
}

// The order the list promises: before the first handle of lower priority.
void ModelInsert(std::vector<RunnableWaitable*>& model, RunnableWaitable* handle) {
  // Equal priorities are passed over, so a newcomer goes behind its equals. With 7, 1, 1, 0
  // listed, a new 1 stops at the 0 and lands at index 3.
  auto at = std::find_if(model.begin(), model.end(), [&](RunnableWaitable* listed) {
    return listed->Priority() < handle->Priority();
  });
  model.insert(at, handle);
}

TEST(TaskList, MixedInsertsPopsAndUnlinksKeepThePriorityOrder) {
  Handles handles;
  TaskList list;
  std::vector<RunnableWaitable*> model;
  const omu::int32 priorities[] = {-3, 0, 0, 1, 2, 7};
  // The fixed seed gives the same steps on every run, so a reported step number can be reached
  // again. The upper bits are used because the low bits of such a generator repeat quickly.
  unsigned random = 12345;
  auto next = [&](unsigned bound) {
    random = random * 1103515245u + 12345u;
    return (random >> 16) % bound;
  };
  for (int step = 0; step < 20000; ++step) {
    // Pops win while the list is long, so that it stays short.
    const unsigned op = model.size() > 64 ? 6 : next(10);
    // 0 to 2 inserts one handle, 3 to 5 a chain of 1 to 8, 6 to 8 pops and 9 unlinks. That adds
    // about 1.65 handles a step (0.3 x 1 + 0.3 x 4.5) against 0.4 removed, which is why the limit
    // above is needed.
    if (op < 3) {
      RunnableWaitable* handle = handles.Make(priorities[next(6)]);
      list.InsertByPriority(handle);
      ModelInsert(model, handle);
    } else if (op < 6) {
      // A chain, oldest first, as producers left it.
      RunnableWaitable* chain = nullptr;
      // Points at the link to fill next: first the head, then the next field of the latest handle.
      // The first handle thus needs no special case.
      RunnableWaitable** end = &chain;
      for (unsigned n = 1 + next(8); n > 0; --n) {
        RunnableWaitable* handle = handles.Make(priorities[next(6)]);
        // The model takes the chain one by one, oldest first, so inserting a whole chain must give
        // the same order as single inserts.
        ModelInsert(model, handle);
        *end = handle;
        end = &handle->next;
      }
      *end = nullptr;
      list.InsertAllByPriority(chain);
    } else if (op < 9) {
      RunnableWaitable* popped = list.PopFront();
      // Popping an empty list must give null.
      ASSERT_EQ(popped, model.empty() ? nullptr : model.front());
      if (!model.empty()) model.erase(model.begin());
    } else if (!model.empty()) {
      const auto at = model.begin() + next(static_cast<unsigned>(model.size()));
      list.Unlink(*at);
      model.erase(at);
    }
    ASSERT_EQ(list.SizeHint(), model.size()) << "step " << step;
    ASSERT_EQ(Contents(list), model) << "step " << step;
  }
}

TEST(TaskList, AChainWithoutOrderKeepsItsOwnOrderAtTheEnd) {
  Handles handles;
  TaskList list;
  // The priorities are 5, 1 and 9. Sorting would put the 9 in front, so the order 0, 1, 2 shows
  // that AppendAll ignores priority.
  list.PushBack(handles.Make(5));
  RunnableWaitable* first = handles.Make(1);
  RunnableWaitable* second = handles.Make(9);
  first->next = second;
  // The caller has to end the chain with null before handing it over.
  second->next = nullptr;
  list.AppendAll(first);
  std::vector<int> order;
  for (RunnableWaitable* handle : Contents(list)) order.push_back(handles.IndexOf(handle));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(list.SizeHint(), 3u);
}

TEST(TaskList, TakeAllHandsEveryHandleOverInOrderAndListsNoneOfThem) {
  Handles handles;
  TaskList list;
  for (omu::int32 priority : {1, 3, 2}) list.InsertByPriority(handles.Make(priority));
  const std::vector<RunnableWaitable*> all = Contents(list);
  std::vector<RunnableWaitable*> taken;
  for (RunnableWaitable* handle = list.TakeAll(); handle; handle = handle->next) {
    taken.push_back(handle);
  }
  EXPECT_EQ(taken, all);
  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(list.SizeHint(), 0u);
  // all[1] is the handle of priority 2, in the middle of 3, 2, 1. It may still be linked to a
  // neighbour in the taken chain, but that must not count as being listed.
  EXPECT_FALSE(list.Unlink(all[1])) << "taken, not listed";
  EXPECT_EQ(list.TakeAll(), nullptr);
  // A taken handle can be listed again, and then unlinked exactly once.
  list.InsertByPriority(all[1]);
  EXPECT_TRUE(list.Unlink(all[1]));
  EXPECT_FALSE(list.Unlink(all[1]));
}

TEST(TaskInbox, TakesWhatManyProducersPushedOldestFirst) {
  constexpr int kProducers = 4;
  constexpr int kEach = 2000;
  Handles handles;
  std::vector<std::vector<RunnableWaitable*>> pushed(kProducers);
  for (int p = 0; p < kProducers; ++p) {
    // Made before any thread starts, because Handles has no lock of its own. The priority is the
    // producer's number, by which the handles are sorted out at the end.
    for (int i = 0; i < kEach; ++i) pushed[p].push_back(handles.Make(p));
  }
  TaskInbox inbox;
  EXPECT_TRUE(inbox.Empty());
  std::vector<RunnableWaitable*> taken;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (RunnableWaitable* handle : pushed[p]) inbox.Push(handle);
    });
  }
  // Taken while the producers push, and once more after them.
  auto takeAll = [&] {
    // Walking the chain while producers push relies on a taken handle's next no longer being
    // changed by the inbox.
    for (RunnableWaitable* handle = inbox.TakeAll(); handle; handle = handle->next) {
      taken.push_back(handle);
    }
  };
  for (int i = 0; i < 100; ++i) takeAll();
  for (auto& producer : producers) producer.join();
  // Picks up what was pushed after the last of the 100 takes; with the producers joined, nothing
  // can follow it.
  takeAll();
  EXPECT_TRUE(inbox.Empty());
  // 4 x 2000 = 8000 handles: fewer would mean some were lost, more that some came out twice.
  ASSERT_EQ(taken.size(), std::size_t(kProducers) * kEach);
  // Each producer's handles come out in the order it pushed them.
  for (int p = 0; p < kProducers; ++p) {
    std::vector<RunnableWaitable*> own;
    for (RunnableWaitable* handle : taken) {
      if (handle->Priority() == p) own.push_back(handle);
    }
    EXPECT_EQ(own, pushed[p]) << "producer " << p;
  }
}

}  // namespace
