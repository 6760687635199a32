// Hexadecimal decoding of arbitrary text: it either fails with nothing decoded or gives bytes
// whose plain two-digit form decodes back to them.
#include <string>

#include "engine/access/TarnexDateFormat.h"
#include "fuzz/FuzzTarget.h"

namespace {

std::string PlainHex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char c : bytes) {
    text += digits[c >> 4];
    text += digits[c & 15];
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string bytes = "previous";
  if (DecodeHex(text, bytes)) {
    FuzzCheck(bytes.size() <= text.size() / 2);
    std::string again;
    FuzzCheck(DecodeHex(PlainHex(bytes), again));
    FuzzCheck(again == bytes);
  } else {
    FuzzCheck(bytes.empty());
  }
  return 0;
}
