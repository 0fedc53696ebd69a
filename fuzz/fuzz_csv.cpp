// CSV files come from anywhere: any bytes must be checked and read, or
// refused with a line and a column, never crash or hang; what the first
// pass accepts, the dataset reads to the same number of rows and fields.
// The reader's own split of lines without quotes gives the records, lines,
// offsets and refusals of libcsv reading every line, whatever the buffer.
// A date and time field's reading of a text (the bytes whole, and each
// value read) gives TryISOStrToDateTime's refusals and values to the bit.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "rtl/csv_dataset.h"
#include "rtl/exceptions.h"
#include "rtl/import_kinds.h"

namespace {

void CheckDateTimeText(std::string_view AText) {
  TDateTime got = 0, want = 0;
  const bool ok = ImportReadISODateTime(AText, got);
  if (ok != TryISOStrToDateTime(AText, want) || (ok && std::memcmp(&got, &want, sizeof got) != 0)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  CheckDateTimeText(std::string_view(reinterpret_cast<const char*>(Data) + 1, Size - 1));
  // The first byte picks the options; the rest is the file.
  const uint8_t pick = Data[0];
  const int fd = ::memfd_create("fuzz_csv", MFD_CLOEXEC);
  if (fd < 0) return 0;
  size_t at = 1;
  while (at < Size) {
    const ssize_t n = ::write(fd, Data + at, Size - at);
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
  const std::string file = "/proc/self/fd/" + std::to_string(fd);
  {
    static const size_t kBuffers[] = {0, 1, 2, 3, 5, 8, 64, 4096};
    const char sep = cCSVSeparators[pick & 3];
    const char brk = (pick & 4) ? '\r' : '\n';
    const size_t buffer = kBuffers[(pick >> 3) & 7];
    // Whole, or (by the top bits) from the first line break on, as a part.
    int64_t from = 0, line = 1;
    if (pick & 0x40) {
      for (size_t i = 1; i < Size; ++i)
        if (Data[i] == static_cast<uint8_t>(brk)) {
          from = static_cast<int64_t>(i);
          line = 0;
          break;
        }
    }
    const int64_t to = (pick & 0x80) ? from + static_cast<int64_t>(Size / 2) : -1;
    try {
      if (!(CSVTraceRecords(file, sep, brk, from, to, line, true, buffer) ==
            CSVTraceRecords(file, sep, brk, from, to, line, false, buffer)))
        __builtin_trap();
    } catch (const Exception&) {
    }
  }
  TCSVOptions options;
  options.Separator = (pick & 4) ? cCSVSeparators[pick & 3] : 0;
  options.Header = (pick >> 3) % 3 - 1;
  try {
    TCSVScan scan = CSVScanFile(file, options);
    if (scan.Rows <= 0 || scan.Columns.empty()) __builtin_trap();
    // A kind the user picks: refused or read.
    std::string why;
    scan.SetKind(static_cast<int32_t>((pick >> 5) % scan.Columns.size()), static_cast<TImportKind>((pick >> 2) % 7),
                 why);
    // Every value fits its column's kind as the first pass judged it: the
    // rows are read without a refusal.
    TCSVDataSet ds;
    ds.SetScan(scan);
    ds.Open();
    int64_t rows = 0;
    for (ds.First(); !ds.Eof(); ds.Next()) {
      for (int32_t i = 0; i < ds.FieldCount(); ++i) CheckDateTimeText(ds.Fields(i)->AsString());
      ++rows;
    }
    if (rows != scan.Rows || ds.FieldCount() != static_cast<int32_t>(scan.Columns.size())) __builtin_trap();
  } catch (const ECSVError& e) {
    if (e.Message().find("cannot be read as") != std::string::npos) __builtin_trap();
  } catch (const Exception&) {
  }
  ::close(fd);
  return 0;
}
