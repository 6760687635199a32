// Base 64 decoding of arbitrary text: it either fails with nothing decoded or gives bytes that
// encode and decode back to themselves; encoding the raw input and decoding gives the input.
#include <string>

#include "engine/access/TarnexDateFormat.h"
#include "fuzz/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string bytes = "previous";
  if (DecodeBase64(text, bytes)) {
    std::string again;
    FuzzCheck(DecodeBase64(EncodeBase64(bytes), again));
    FuzzCheck(again == bytes);
  } else {
    FuzzCheck(bytes.empty());
  }
  std::string raw;
  FuzzCheck(DecodeBase64(EncodeBase64(text), raw));
  FuzzCheck(raw == text);
  return 0;
}
