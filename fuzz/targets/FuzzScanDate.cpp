// The date formatter over an arbitrary format and text (the input's first line is the format,
// the rest the text): the text scans to a date-time or is refused with an error, and a scanned
// value can be written back in the same format.
#include <string>

#include "engine/access/TarnexDateFormat.h"
#include "fuzz/FuzzTarget.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SysUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t newline = input.find('\n');
  const std::string format = input.substr(0, newline);
  const std::string text = newline == std::string::npos ? std::string() : input.substr(newline + 1);
  // The date and number formats the inputs are written in, set once for the whole run.
  static const bool formatsSet = (FormatSettings() = TFormatSettings::EnUS(), true);
  (void)formatsSet;
  TDateFormater formater(format);
  TDateTime value = 0;
  try {
    value = formater.ScanDate(text);
  } catch (const Exception&) {
    return 0;
  }
  const std::string written = formater.FormatDate(value);
  FuzzCheck(static_cast<int32_t>(written.size()) <= formater.MaxFormattedLength());
  return 0;
}
