// ZULSRV_API: marks the exports of libqvzulsrv.so. The library is built with
// hidden visibility; only what carries this attribute is visible to a host.
#pragma once

#define ZULSRV_API __attribute__((visibility("default")))
