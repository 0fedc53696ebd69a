// A database file comes from anywhere: the page reader must read any bytes
// or raise EDatabaseError, never crash, hang or take memory beyond the
// file's size. Where SQLite reads the file's table t without error, the
// query's reading of its pages gives the same cells, or raises: SQLite does
// not check what it does not read (a record's fields past those asked for,
// a cell's place in its page), and the reader checks them all, so a file
// SQLite reads may be refused, never read otherwise.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "rtl/exceptions.h"
#include "rtl/sqlite_dataset.h"
#include "rtl/sqlite_pages.h"

namespace {

void ReadPagesAlone(const uint8_t* Data, size_t Size) {
  TSQLiteBytesSource source(std::string_view(reinterpret_cast<const char*>(Data), Size));
  try {
    TSQLiteTableReader r(source, "fuzz.db");
    TSQLiteColumnRead columns[8];
    for (int i = 0; i < 6; ++i) columns[i].Field = i;
    columns[1].Real = true;
    columns[6].Field = 3;
    columns[6].Substr = columns[6].SubstrLength = columns[6].CastInteger = true;
    columns[6].From = 2;
    columns[6].Length = 3;
    columns[7].Field = 4;
    columns[7].Substr = true;
    columns[7].From = -2;
    TSQLiteStoredValue values[8];
    for (uint32_t root = 2; root <= 3; ++root) {
      try {
        for (r.Seek(root); !r.Eof(); r.Next()) r.Read(columns, 8, values);
      } catch (const EDatabaseError&) {
      }
      try {
        r.Seek(root, 5);
        if (!r.Eof()) r.Read(columns, 8, values);
      } catch (const EDatabaseError&) {
      }
    }
  } catch (const EDatabaseError&) {
  }
}

// The cells of a query's rows, kind and bytes; false when it raised.
bool Cells(const std::string& AFile, const char* ASQL, bool APages, std::vector<std::string>& ACells,
           bool& AReadPages) {
  try {
    TSQLiteQuery q;
    q.SetDatabaseName(AFile);
    q.SetSQL(ASQL);
    q.SetReadPages(APages);
    q.Open();
    AReadPages = q.ReadsPages();
    for (; !q.Eof(); q.Next())
      for (int i = 0; i < q.FieldCount(); ++i) {
        const TSQLiteQuery::TCell c = q.Cell(i);
        std::string s(1, static_cast<char>('0' + c.Type()));
        if (c.Type() == TSQLiteQuery::ctInteger || c.Type() == TSQLiteQuery::ctFloat) {
          const int64_t n = c.Int64();
          const double d = c.Double();
          s.append(reinterpret_cast<const char*>(&n), sizeof n).append(reinterpret_cast<const char*>(&d), sizeof d);
        } else {
          s += std::string(c.Text()) + "|" + c.CText();
        }
        ACells.push_back(std::move(s));
      }
    return true;
  } catch (const EDatabaseError&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  ReadPagesAlone(Data, Size);
  static const std::string file = "/tmp/fuzz_sqlite_pages_" + std::to_string(::getpid()) + ".db";
  std::remove(file.c_str());
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(Data), static_cast<std::streamsize>(Size));
  }
  for (const char* sql : {"SELECT * FROM t", "SELECT CAST(substr(x, 1, 4) AS INTEGER), substr(b, -2), r, a FROM t"}) {
    std::vector<std::string> sqlite, pages;
    bool sqlitePages = false, readPages = false;
    if (!Cells(file, sql, false, sqlite, sqlitePages)) continue;
    if (sqlitePages) __builtin_trap();
    if (Cells(file, sql, true, pages, readPages) && pages != sqlite) __builtin_trap();
  }
  std::remove(file.c_str());
  return 0;
}
