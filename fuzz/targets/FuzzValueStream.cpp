// The value stream form read from arbitrary bytes: the value loads or the load is refused with
// an engine error; a loaded value converts to the common forms or refuses with an error, and
// its written form reads back as the same value.
#include <cstring>
#include <string>

#include "engine/access/TarnexCompression.h"
#include "engine/access/TarnexVariant.h"
#include "engine/storage/TarnexExcept.h"
#include "fuzz/FuzzTarget.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Every conversion a reader of a loaded value may ask for; each either answers or raises.
void ConvertAll(const TTarnexVariant& value) {
  auto attempt = [](auto&& convert) {
    try {
      convert();
    } catch (const Exception&) {
    }
  };
  attempt([&] { value.AsString(); });
  attempt([&] { value.AsWideString(); });
  attempt([&] { value.AsLargeInt(); });
  attempt([&] { value.AsDouble(); });
  attempt([&] { value.AsBoolean(); });
  attempt([&] { value.AsDateTime(); });
  attempt([&] { value.AsVariant(); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  TTarnexMemoryStream input;
  if (size > 0) input.Write(data, static_cast<int32_t>(size));
  input.SetPosition(0);
  TTarnexVariant value;
  try {
    value.LoadFromStream(input);
  } catch (const ETarnexException&) {
    return 0;
  }
  const int64_t consumed = input.Position();
  FuzzCheck(consumed >= 2 && consumed <= static_cast<int64_t>(size));
  ConvertAll(value);
  TTarnexMemoryStream output;
  value.SaveToStream(output);
  output.SetPosition(0);
  TTarnexVariant again;
  again.LoadFromStream(output);
  FuzzCheck(output.Position() == output.Size());
  FuzzCheck(again.DataType() == value.DataType() && again.IsNull() == value.IsNull());
  if (!value.IsNull()) {
    FuzzCheck(again.Size() == value.Size());
    FuzzCheck(std::memcmp(again.Data(), value.Data(), static_cast<size_t>(value.Size())) == 0);
  }
  return 0;
}
