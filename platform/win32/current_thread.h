// The handle object of the calling thread, when _beginthreadex started it;
// null otherwise. Valid while the thread runs its start routine.
#pragma once

#include "handle_object.h"

namespace zulplatform {

HandleObject* CurrentThreadObject();

}  // namespace zulplatform
