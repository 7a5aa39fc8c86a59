// The public interface of libqvzulsrv.so for hosts.
//
// Call order: SetTracer (optional), CreateZulServer, Run on a thread of the
// host's own (it returns only after Stop), Dispatch for each request from any
// thread, Stop from another thread than Run's, DestroyZulServer, and
// SetTracer(nullptr) before the host destroys its tracer. The host owns its
// Callback and Tracer objects; the library never deletes them.
//
// Errors of the exports (a second server, no server, a bad argument) are thrown
// as qvmxstd2::HostError; other exceptions (a port that cannot be bound) pass
// out unchanged.
#pragma once

#include <string>

#include "qvmxstd2/host_error.h"
#include "qvzulsrv/callback.h"
#include "qvzulsrv/export.h"
#include "qvzulsrv/tracer.h"

namespace QVZULSRV {

// Creates the one server: TCP on nTcpPort (1..65535), UDP on nUdpPort when it is
// not 0. Nothing is served until Run. A second server: HostError "QVSTD" 1193.
ZULSRV_API void CreateZulServer(int nTcpPort, int nUdpPort, Callback* pCallback);

// Deletes the server (none: nothing happens). Call Stop first.
ZULSRV_API void DestroyZulServer();

// Runs the event loop on the calling thread until Stop. No server: "QVSTD" 1185.
ZULSRV_API void Run();

// Stops the loop, waits for Run to return and removes the receivers. Replies
// still queued are abandoned: neither sent nor reported through OnDispatched.
// Called on Run's thread (inside OnRequest) it only stops the loop.
ZULSRV_API void Stop();

// Hands back the answer to one request. Inside OnRequest the reply step runs
// before Dispatch returns; from any other thread it is queued to the loop and
// data must stay valid until OnDispatched(context). With send false nothing is
// written. A reply that cannot be written or delivered (refused by the response
// writer, reply address too short, connection gone, UDP send failed) is traced
// and dropped; OnDispatched(context) follows in every case. No server: "QVSTD" 1185.
ZULSRV_API void Dispatch(void* context, bool send, const std::string& replyAddress, bool tcp,
                         unsigned int version, unsigned int packetId, unsigned int errorCode,
                         const unsigned char* data, unsigned int size);

}  // namespace QVZULSRV
