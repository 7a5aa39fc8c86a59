// Named result codes of the framework (facility 0) and the platform (facility 1).
// Their texts and the Win32 error mapping live in omu/rtl/result.h.
#pragma once

#include "omu/types.h"

namespace omu {

// Gives names to failure codes as compile-time constants, each built by passing an unsigned
// literal through one cast. Every literal has bit 31 set, so the signed result is negative, which
// is what Failed and OMU_CHECK_SUCCEEDED test for. For example, 0x80000001 becomes -2147483647 in
// 32 bits.
constexpr result_t ToResult(uint32 code) { return static_cast<result_t>(code); }

// QueryInterface of Object and AutoObject returns this for an id the interface map does not list,
// with *out set to null.
constexpr result_t errNoInterface = ToResult(0x80000001);
// ExceptionToResult falls back to this for exceptions that carry no code of their own, contract
// violations included.
constexpr result_t errUnexpected = ToResult(0x80000040);
constexpr result_t errOutOfMemory = ToResult(0x80000041);
constexpr result_t errNotSupported = ToResult(0x80000042);
constexpr result_t errNotImplemented = ToResult(0x80000043);
constexpr result_t errBufferTooSmall = ToResult(0x80000044);
constexpr result_t errAccessDenied = ToResult(0x80000045);
// Creators and QueryInterface return this for a null out pointer, before anything is created or
// counted.
constexpr result_t errInvalidArgument = ToResult(0x80000046);
// The numbering has gaps (0x46 is followed by 0x4A here), so a value cannot be worked out from its
// position in the list.
constexpr result_t errNotMatched = ToResult(0x8000004A);
constexpr result_t errUnspecified = ToResult(0x8000004B);
constexpr result_t errNotFound = ToResult(0x8000004C);
constexpr result_t errFound = ToResult(0x8000004D);
constexpr result_t errLocked = ToResult(0x8000004F);
constexpr result_t errNotLocked = ToResult(0x80000050);
constexpr result_t errOperationCancelled = ToResult(0x80000051);
constexpr result_t errMethodNotFound = ToResult(0x80000057);
constexpr result_t errStackIsEmpty = ToResult(0x80000058);
constexpr result_t errMediaError = ToResult(0x80000059);
constexpr result_t errInvalidSignature = ToResult(0x8000005A);
constexpr result_t errInvalidVersion = ToResult(0x8000005B);
constexpr result_t errInvalidSize = ToResult(0x8000005C);
constexpr result_t errInvalidType = ToResult(0x8000005D);
constexpr result_t errInvalidIndex = ToResult(0x8000005E);
constexpr result_t errOutOfSpace = ToResult(0x80000062);
constexpr result_t errNotReady = ToResult(0x80000063);
constexpr result_t errLessThan = ToResult(0x80000064);
constexpr result_t errMoreThan = ToResult(0x80000065);
constexpr result_t errProhibited = ToResult(0x80000066);
constexpr result_t errAlreadyDone = ToResult(0x80000067);
constexpr result_t errNeedReboot = ToResult(0x80000068);
constexpr result_t errBasesCorrupted = ToResult(0x80000069);
constexpr result_t errInvalidState = ToResult(0x8000006A);
constexpr result_t errNotInitialized = ToResult(0x8000006B);
constexpr result_t errInsufficientResources = ToResult(0x8000006C);
// The creator translators use this where ExceptionToResult gives errUnexpected, so one exception
// yields different codes depending on the translator that handles it.
constexpr result_t errConstructionFailed = ToResult(0x80000072);
constexpr result_t errPreconditionViolated = ToResult(0x80000073);
constexpr result_t errInvariantViolated = ToResult(0x80000074);
constexpr result_t errPostconditionViolated = ToResult(0x80000075);
constexpr result_t errPropertyNotFound = ToResult(0x80000180);
constexpr result_t errOperationTimeout = ToResult(0x80000221);

// From here the upper half holds facility 1 beside the failure bit: 0x80010100 splits into 0x8001
// and code 0x0100.
constexpr result_t errPlatformUnspecified = ToResult(0x80010100);
constexpr result_t errInvalidHandle = ToResult(0x80010101);
constexpr result_t errFileNotFound = ToResult(0x80010102);
constexpr result_t errPathNotFound = ToResult(0x80010103);
constexpr result_t errSharingViolation = ToResult(0x80010104);
constexpr result_t errAlreadyExists = ToResult(0x80010105);
constexpr result_t errWaitAbandoned = ToResult(0x80010106);
constexpr result_t errSymbolNotFound = ToResult(0x80010107);
constexpr result_t errSxsIncorrect = ToResult(0x80010108);
constexpr result_t errInvalidPathName = ToResult(0x80010109);

}  // namespace omu
