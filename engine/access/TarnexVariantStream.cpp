// The stream form of a value: data type (1 byte), null flag (1 byte, 255 = null and nothing
// follows), then the value's size (4 bytes, little-endian) and its bytes.
#include <algorithm>
#include <cstring>

#include "engine/access/TarnexCompression.h"
#include "engine/access/TarnexTypesRoutines.h"
#include "engine/access/TarnexVariant.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"

namespace {

constexpr uint8_t StreamNull = 255;
constexpr uint8_t StreamValue = 0;

// Values of a fixed-size type are read as that many bytes wherever they are used: a stream
// that gives such a value another size is damaged.
void CheckValueSize(TTarnexDataType type, int32_t size) {
  const bool fixedSize = type != TTarnexDataType::Unknown && static_cast<int>(type) <= TarnexDataTypeCount &&
                         !IsTextDataType(type) && !IsBLOBDataType(type) && type != TTarnexDataType::Bytes &&
                         type != TTarnexDataType::VarBytes;
  if (fixedSize && size != DataTypeSize(type, 0)) {
    throw ETarnexException(10186, "Invalid size %d of a '%s' value in stream", {size, DataTypeName(type)});
  }
}

}  // namespace

void TTarnexVariant::SaveToStream(TTarnexStream& stream) const {
  uint8_t type = static_cast<uint8_t>(DataType_);
  WriteExact(&type, 1, stream, 10179);
  uint8_t flag = IsNull() ? StreamNull : StreamValue;
  WriteExact(&flag, 1, stream, 10180);
  if (flag == StreamNull) return;
  uint8_t size[4];
  std::memcpy(size, &Size_, 4);
  WriteExact(size, 4, stream, 10181);
  WriteExact(Data_.Get(), Size_, stream, 10182);
}

void TTarnexVariant::LoadFromStream(TTarnexStream& stream) {
  Clear(TTarnexDataType::Unknown);
  uint8_t type = 0;
  ReadExact(&type, 1, stream, 10183);
  DataType_ = static_cast<TTarnexDataType>(type);
  uint8_t flag = 0;
  ReadExact(&flag, 1, stream, 10184);
  if (flag != StreamValue) return;  // null: nothing follows
  uint8_t sizeBytes[4];
  ReadExact(sizeBytes, 4, stream, 10185);
  int32_t size = 0;
  std::memcpy(&size, sizeBytes, 4);
  if (size <= 0) return;  // no bytes: the value stays null
  const int64_t position = stream.Position(), streamSize = stream.Size();
  if (size > streamSize - position) {
    // A damaged size: reported as the short read it would become, before allocating.
    throw ETarnexException(10186, TarnexConsts::SShortRead,
                           {position, streamSize, size, std::max<int64_t>(streamSize - position, 0)});
  }
  CheckValueSize(DataType_, size);
  Resize(size);
  try {
    ReadExact(Data_.Get(), size, stream, 10186);
  } catch (...) {
    Clear(DataType_);
    throw;
  }
}
