// Feeds arbitrary bytes to the import row reader as a file or clipboard text would come.
// The first byte picks the separator, the quote and the limits; the rest is the input.
// Besides crashes it checks what callers rely on: a refusal leaves no rows and names a
// reason, rows keep their limits and come in line order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "event/importrows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char* const separators[] = {",", ";", "\t", ""};
  static const char* const quotes[] = {"\"", "'", ""};
  qv::TImportRowsOptions options;
  options.Separator = separators[data[0] & 3];
  options.Quote = quotes[((data[0] >> 2) & 3) % 3];
  if (data[0] & 0x10) options.MaxRowBytes = 64;
  if (data[0] & 0x20) options.MaxFields = 3;
  options.File = "fuzz.csv";
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  qv::TImportRows rows;
  qv::TImportRowsError error;
  if (qv::ReadImportRows(bytes, options, rows, error)) {
    int line = 0;
    for (const qv::TImportRow& row : rows.Rows) {
      if (row.Line <= line || row.Fields.size() > options.MaxFields) abort();
      line = row.Line;
    }
    (void)qv::DescribeImportEncoding(rows);
  } else {
    if (!rows.Rows.empty() || error.Fault == qv::TImportRowsFault::None || error.Message().empty()) abort();
  }
  (void)qv::MostlyUtf8FaultLine(bytes);
  return 0;
}
