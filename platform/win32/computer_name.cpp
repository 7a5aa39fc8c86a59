/*
 * Derives computer names from the system's host and domain names, splitting at the host name's
 * first dot. Both public calls pass the chosen name to Answer, which applies one buffer protocol
 * and differs only in the error it reports for a buffer that is too small.
 */
#include "win32/computer_name.h"

#include <unistd.h>

#include <string>

#include "utf16_path.h"
#include "win32/error_codes.h"
#include "win32/last_error.h"

namespace {

std::string HostName() {
  // Zero-filled and passed one byte short, so the text stays terminated even if the call truncates
  // it.
  char name[256] = {};
  if (gethostname(name, sizeof(name) - 1) != 0) return std::string();
  return name;
}

std::string DomainName() {
  char name[256] = {};
  if (getdomainname(name, sizeof(name) - 1) != 0) return std::string();
  const std::string domain = name;
  // Linux reports "(none)" when no domain is set.
  return domain == "(none)" ? std::string() : domain;
}

std::string ShortName(const std::string& host) { return host.substr(0, host.find('.')); }

BOOL Answer(const std::string& name, LPWSTR buffer, DWORD* size, DWORD overflowError) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::u16string wide = zulplatform::Utf16FromUtf8(name);
  // For "box", a size of 3 fails and becomes 4, counting the terminator; a size of 4 succeeds and
  // becomes 3, without it.
  if (!buffer || wide.size() + 1 > *size) {
    *size = static_cast<DWORD>(wide.size() + 1);
    SetLastError(overflowError);
    return FALSE;
  }
  wide.copy(buffer, wide.size());
  buffer[wide.size()] = 0;
  *size = static_cast<DWORD>(wide.size());
  return TRUE;
}

}  // namespace

BOOL GetComputerNameW(LPWSTR buffer, DWORD* size) {
  return Answer(ShortName(HostName()), buffer, size, ERROR_BUFFER_OVERFLOW);
}

BOOL GetComputerNameExW(COMPUTER_NAME_FORMAT format, LPWSTR buffer, DWORD* size) {
  const std::string host = HostName();
  std::string name;
  switch (format) {
    case ComputerNameNetBIOS:
    case ComputerNameDnsHostname:
    case ComputerNamePhysicalNetBIOS:
    case ComputerNamePhysicalDnsHostname:
      name = ShortName(host);
      break;
    case ComputerNameDnsDomain:
    case ComputerNamePhysicalDnsDomain:
      // Host "a.b.c" gives "b.c"; the system's domain name is used only when the host has no dot.
      name = host.find('.') != std::string::npos ? host.substr(host.find('.') + 1) : DomainName();
      break;
    case ComputerNameDnsFullyQualified:
    case ComputerNamePhysicalDnsFullyQualified: {
      const std::string domain = DomainName();
      // A dotted host already counts as fully qualified, so appending the domain would repeat it.
      name = host.find('.') == std::string::npos && !domain.empty() ? host + "." + domain : host;
      break;
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
  return Answer(name, buffer, size, ERROR_MORE_DATA);
}
