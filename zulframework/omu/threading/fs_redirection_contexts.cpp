/*
 * Supplies two thread pool contexts, one instance each per process, that create a zeroed state
 * block in OnThreadStart and delete it in OnThreadEnd. OnThreadEnd casts without a check, so it
 * must get the pointer its own class returned.
 */
#include "omu/threading/fs_redirection_contexts.h"

#include <new>

namespace omu {
namespace services {
namespace {

struct RootBlock {
  void* saved = nullptr;
  uint32 disabled = 0;
};

struct NoRedirectionBlock {
  void* saved = nullptr;
};

}  // namespace

RootThreadpoolContext& RootThreadpoolContext::Instance() {
  // Not destroyed at exit, so threads still running then can use it.
  static auto* instance = new RootThreadpoolContext();
  return *instance;
}

void* RootThreadpoolContext::OnThreadStart() { return new RootBlock(); }

void RootThreadpoolContext::OnThreadEnd(void* state) { delete static_cast<RootBlock*>(state); }

ThreadpoolContextNoWow64FsRedirection& ThreadpoolContextNoWow64FsRedirection::Instance() {
  static auto* instance = new ThreadpoolContextNoWow64FsRedirection();
  return *instance;
}

void* ThreadpoolContextNoWow64FsRedirection::OnThreadStart() { return new NoRedirectionBlock(); }

void ThreadpoolContextNoWow64FsRedirection::OnThreadEnd(void* state) {
  delete static_cast<NoRedirectionBlock*>(state);
}

}  // namespace services
}  // namespace omu
