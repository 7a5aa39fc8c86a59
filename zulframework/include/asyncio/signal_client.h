// asyncio::SignalClient: what the server holds its receivers as. Stop ends a
// receiver's work; the server deletes receivers through this base.
#pragma once

namespace asyncio {

class SignalClient {
 public:
  virtual void Stop() = 0;
  virtual ~SignalClient() = default;
};

}  // namespace asyncio
