// Bounded polling for threaded tests: waits, in steps of 1 ms, until a
// condition holds or the bound passes.
#pragma once

#include <chrono>
#include <thread>

#include "support/patience.h"

namespace test_support {

// true once predicate() holds; false when it still does not after `limit`.
template <class Predicate>
bool Eventually(Predicate predicate, std::chrono::milliseconds limit = kPatience) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace test_support
