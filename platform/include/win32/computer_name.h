// Stands in for the Win32 computer-name queries, from the host name and the
// NIS domain name of the system (no network lookup is made).
//
// *size is the room of buffer in UTF-16 units; on success it becomes the
// length of the name without its terminating zero. When the room is too small
// the call fails with ERROR_BUFFER_OVERFLOW (GetComputerNameW) or
// ERROR_MORE_DATA (GetComputerNameExW) and *size becomes the room needed,
// terminating zero included.
#pragma once

#include "win32/types.h"

constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;

enum COMPUTER_NAME_FORMAT {
  ComputerNameNetBIOS = 0,
  ComputerNameDnsHostname = 1,
  ComputerNameDnsDomain = 2,
  ComputerNameDnsFullyQualified = 3,
  ComputerNamePhysicalNetBIOS = 4,
  ComputerNamePhysicalDnsHostname = 5,
  ComputerNamePhysicalDnsDomain = 6,
  ComputerNamePhysicalDnsFullyQualified = 7,
};

// The host name up to its first dot.
BOOL GetComputerNameW(LPWSTR buffer, DWORD* size);
// The NetBIOS and host-name forms as GetComputerNameW; the domain forms the
// domain (empty when the system has none); the fully qualified forms the host
// name and, when the host name has no dot and a domain is set, "." and the
// domain.
BOOL GetComputerNameExW(COMPUTER_NAME_FORMAT format, LPWSTR buffer, DWORD* size);
