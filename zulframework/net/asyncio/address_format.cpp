#include "asyncio/address_format.h"

namespace asyncio {

std::string FormatAddress(unsigned int address) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (shift != 24) text += '.';
    text += std::to_string((address >> shift) & 0xff);
  }
  return text;
}

std::string FormatEndpoint(unsigned int address, unsigned short port) {
  return FormatAddress(address) + ":" + std::to_string(port);
}

}  // namespace asyncio
