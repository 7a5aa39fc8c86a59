// asyncio::IoContext: the event loop that every asynchronous object of the
// network layer runs on. The one place that names the loop type.
#pragma once

#include <boost/asio/io_context.hpp>

namespace asyncio {

using IoContext = boost::asio::io_context;

}  // namespace asyncio
