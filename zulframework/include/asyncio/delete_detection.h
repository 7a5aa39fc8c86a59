// asyncio::Details::DeleteDetection: tells a pending completion whether the
// object that started it still exists.
//
// The owner holds one token from its construction and calls MarkDeleted in its
// destructor; every completion handler holds a copy and does nothing once
// IsAlive() is false. The shared state is freed with its last copy. Not thread
// safe: the network layer runs on one thread.
#pragma once

#include <cstdint>

namespace asyncio {
namespace Details {

class DeleteDetection {
 public:
  DeleteDetection();
  DeleteDetection(const DeleteDetection& other) noexcept;
  DeleteDetection& operator=(const DeleteDetection& other) noexcept;
  ~DeleteDetection();

  bool IsAlive() const noexcept { return state_->alive; }
  void MarkDeleted() noexcept { state_->alive = false; }

 private:
  struct State {
    std::uint32_t count;
    bool alive;
  };
  void Release() noexcept;

  State* state_;
};

}  // namespace Details
}  // namespace asyncio
