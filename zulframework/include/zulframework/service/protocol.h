// The client protocol of the proxy: packets, request parser, response writer and
// parser, protocol exceptions and reply addresses.
#pragma once

#include "zulframework/service/packets.h"
#include "zulframework/service/protocol_exceptions.h"
#include "zulframework/service/reply_address.h"
#include "zulframework/service/request_protocol.h"
#include "zulframework/service/response_protocol.h"
