/*
 * Puts a prefix in front of trace entries and passes them to the next channel. Write expands the
 * pattern into a stack buffer under the shared lock and calls the next channel after unlocking, so
 * a slow channel does not hold up SetFormat or SetChannel. Those two take the lock exclusively to
 * replace the pattern or the next channel.
 */
#include "omu/tracer/formatting_channel.h"

#include <cstring>

#include "local_clock.h"
#include "omu/result_codes.h"
#include "omu/rtl/exception_translate.h"
#include "omu/rtl/objptr.h"
#include "pattern_expansion.h"

namespace omu {
namespace tracer {

FormattingChannel::FormattingChannel(IServiceLocator* locator)
    : ObjectRootEx(locator),
      pattern_(kDefaultFormat),
      patternUsesLocalTime_(PatternUsesLocalTime(pattern_.data(), pattern_.size())) {}

FormattingChannel::~FormattingChannel() {
  if (next_) next_->Release();
}

result_t FormattingChannel::CompleteConstruction() { return lock_.Create(); }

result_t FormattingChannel::Write(const TraceEntry& entry) {
  char buffer[kPrefixAreaSize];
  PrefixArea area(buffer, sizeof(buffer));
  // Declared outside the block so that its reference keeps the channel alive after the unlock,
  // even if SetChannel replaces it meanwhile.
  objptr_t<IChannel> next;
  {
    const result_t locked = lock_.LockShared();
    if (Failed(locked)) return locked;
    if (next_) {
      next = next_;
      LocalClock local;
      if (patternUsesLocalTime_) local = LocalClockOf(entry.time);
      ExpandPattern(pattern_.data(), pattern_.size(), entry, patternUsesLocalTime_ ? &local : nullptr, area);
    }
    lock_.Unlock();
  }
  if (!next) return sFalse;
  TraceEntry formatted = entry;
  formatted.prefix = {area.begin(), area.current()};
  return next->Write(formatted);
}

result_t FormattingChannel::GetFormat(types::string_t* format) {
  if (!format) return errInvalidArgument;
  const result_t locked = lock_.LockShared();
  if (Failed(locked)) return locked;
  result_t result = sOk;
  try {
    format->assign(pattern_.data(), pattern_.size());
  } catch (...) {
    result = ExceptionToResult();
  }
  lock_.Unlock();
  return result;
}

result_t FormattingChannel::SetFormat(const char* format) {
  result_t result = sOk;
  try {
    types::string_t pattern(format ? format : "");
    const bool usesLocalTime = PatternUsesLocalTime(pattern.data(), pattern.size());
    const result_t locked = lock_.LockExclusive();
    if (Failed(locked)) return locked;
    pattern_.swap(pattern);
    // Must change together with pattern_: with a stale false, Write would pass a null clock for a
    // pattern that prints the time.
    patternUsesLocalTime_ = usesLocalTime;
    lock_.Unlock();
  } catch (...) {
    result = ExceptionToResult();
  }
  return result;
}

result_t FormattingChannel::GetChannel(IChannel** channel) {
  if (!channel) return errInvalidArgument;
  const result_t locked = lock_.LockShared();
  if (Failed(locked)) return locked;
  if (next_) next_->AddRef();
  *channel = next_;
  lock_.Unlock();
  return sOk;
}

result_t FormattingChannel::SetChannel(IChannel* channel) {
  const result_t locked = lock_.LockExclusive();
  if (Failed(locked)) return locked;
  // The new reference is taken before the old one is dropped, so setting the same channel twice
  // cannot destroy it. The Release of the old one waits for the unlock, as it may run a
  // destructor.
  if (channel) channel->AddRef();
  IChannel* old = next_;
  next_ = channel;
  lock_.Unlock();
  if (old) old->Release();
  return sOk;
}

}  // namespace tracer
}  // namespace omu
