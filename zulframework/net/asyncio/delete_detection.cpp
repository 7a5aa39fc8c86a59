/*
 * Copies of a token share one heap State, and the last copy to go deletes it.
 */
#include "asyncio/delete_detection.h"

namespace asyncio {
namespace Details {

DeleteDetection::DeleteDetection() : state_(new State{1, true}) {}

DeleteDetection::DeleteDetection(const DeleteDetection& other) noexcept : state_(other.state_) {
  ++state_->count;
}

DeleteDetection& DeleteDetection::operator=(const DeleteDetection& other) noexcept {
  // Counting up before Release keeps self-assignment from freeing the state: 1 goes to 2, then
  // back to 1.
  ++other.state_->count;
  Release();
  state_ = other.state_;
  return *this;
}

DeleteDetection::~DeleteDetection() { Release(); }

void DeleteDetection::Release() noexcept {
  if (--state_->count == 0) delete state_;
}

}  // namespace Details
}  // namespace asyncio
