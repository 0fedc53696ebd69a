// The pieces that keep an export's memory from growing with its rows: the
// temporary store that moves to a file past its limit, a sheet that writes
// its committed rows out block by block, the row headers handed out row by
// row, and a zip entry written from elsewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "biff8_reader.h"
#include "export/biff8/biff_workbook.h"
#include "export/filters/pvxexportrowheaders.h"
#include "export/storage/pvxspill.h"
#include "export/zip/pvxzip.h"
#include "rtl/streams.h"
#include "support_exportcube.h"
#include "support_exportpivot.h"

using namespace exporttest;
namespace fs = std::filesystem;

namespace {

std::string Pattern(size_t ASize, uint32_t ASeed) {
  std::string s(ASize, '\0');
  for (size_t i = 0; i < ASize; ++i) {
    ASeed = ASeed * 1103515245u + 12345u;
    s[i] = static_cast<char>(ASeed >> 16);
  }
  return s;
}

TEST(SpillStore, MovesToAnUnlinkedFilePastItsLimitAndReadsBackEveryByte) {
  TTempDir dir;
  const char* old = std::getenv("TMPDIR");
  const std::string oldTmp = old != nullptr ? old : "";
  ::setenv("TMPDIR", dir.Path().c_str(), 1);
  {
    TpvxSpillStore store("pvtestspill", 4096);
    const std::string data = Pattern(50000, 7);
    // Pieces of odd sizes, one larger than the limit.
    size_t at = 0;
    for (size_t n : {100u, 3000u, 1500u, 9000u, 7u}) {
      store.Append(data.data() + at, n);
      at += n;
      if (at == 100) {
        EXPECT_FALSE(store.InFile()) << "small: in memory";
      }
    }
    store.Append(data.data() + at, data.size() - at);
    EXPECT_TRUE(store.InFile());
    EXPECT_EQ(store.Size(), data.size());
    EXPECT_TRUE(dir.List().empty()) << "the file has no name";
    // Reads across the file and the buffer, and a rewrite of both.
    std::string back(data.size(), '\0');
    store.ReadAt(0, back.data(), back.size());
    EXPECT_EQ(back, data);
    store.WriteAt(data.size() - 5000, "ABCDEFGH", 8);
    std::string part(8, '\0');
    store.ReadAt(data.size() - 5000, part.data(), 8);
    EXPECT_EQ(part, "ABCDEFGH");
    EXPECT_THROW(store.ReadAt(data.size() - 4, part.data(), 8), EReadError);
    // The buffered reader sees the same bytes from any position.
    TpvxSpillStore::TReader in(store, 1234, 1000);
    std::string tail(data.size() - 1234, '\0');
    in.Read(tail.data(), tail.size());
    std::string want = data.substr(1234);
    want.replace(data.size() - 5000 - 1234, 8, "ABCDEFGH");
    EXPECT_EQ(tail, want);
    EXPECT_TRUE(in.AtEnd());
    // A range read alone, and the store giving back its buffer's room.
    TpvxSpillStore::TReader range(store, 100, 64, 3100);
    std::string mid(3000, '\0');
    range.Read(mid.data(), mid.size());
    EXPECT_EQ(mid, data.substr(100, 3000));
    EXPECT_TRUE(range.AtEnd());
    EXPECT_GT(store.MemoryUsed(), 0u);
    store.Shrink();
    EXPECT_EQ(store.MemoryUsed(), 0u);
    store.ReadAt(1234, back.data(), back.size() - 1234);
    EXPECT_EQ(back.substr(0, back.size() - 1234), want);
    store.Clear();
    EXPECT_EQ(store.Size(), 0u);
    store.Append("xy", 2);
    store.ReadAt(0, part.data(), 2);
    EXPECT_EQ(part.substr(0, 2), "xy");
  }
  EXPECT_TRUE(dir.List().empty());
  old != nullptr ? ::setenv("TMPDIR", oldTmp.c_str(), 1) : ::unsetenv("TMPDIR");
}

std::vector<uint8_t> Flushed(TBiffWorkbook& AWb) {
  TBiffStream s(false);
  AWb.Flush(&s);
  TMemoryStream m;
  s.SaveToStream(&m);
  return std::vector<uint8_t>(m.Memory(), m.Memory() + m.Size());
}

// Cells of 300 rows with gaps and out-of-order columns, into a sheet kept
// whole and one committed row by row: the same workbook stream.
TEST(SheetCommit, CommittedRowsGiveTheSameBytesAndRefuseLateCells) {
  TBiffWorkbook whole, committed;
  TBiffSheet* a = whole.NewSheet("A");
  TBiffSheet* b = committed.NewSheet("A");
  for (int32_t r = 0; r < 300; r += (r % 7 == 3 ? 40 : 1)) {
    for (TBiffSheet* s : {a, b}) {
      s->AddNumber(r, 3, 15, r * 0.5);
      s->AddText(r, 0, 15, "row " + std::to_string(r % 11));
      if (r % 2 == 0) s->AddBlank(r, 1, 15);
    }
    b->CommitRows(r + 1);
  }
  a->MergeCells({0, 0, 1, 2});
  b->MergeCells({0, 0, 1, 2});  // a merge may still name written rows
  EXPECT_LT(b->RowCount(), 32) << "only the open block is held";
  EXPECT_EQ(b->GetRow(0), nullptr);
  EXPECT_THROW(b->AddNumber(5, 0, 15, 1), EBiffError);
  EXPECT_THROW(b->AddText(5, 0, 15, "late"), EBiffError);
  EXPECT_THROW(b->SetRowHeight(5, 400), EBiffError);
  EXPECT_EQ(committed.SSTCount(), whole.SSTCount()) << "the refused text did not enter the table";
  const std::vector<uint8_t> one = Flushed(whole), two = Flushed(committed);
  EXPECT_EQ(one, two);
  EXPECT_EQ(Flushed(committed), two) << "a second flush writes the same";
  const biffread::Book book = biffread::Read(two);
  ASSERT_EQ(book.sheets.size(), 1u);
  EXPECT_EQ(book.sheets[0].cells.at({44, 3}).number, 22.0);
}

// Two sheets committed in turns share the workbook's one store of row
// blocks: the same workbook stream as two sheets kept whole, and no more
// than one temporary file however many sheets there are.
TEST(SheetCommit, SheetsCommittedInTurnsGiveTheSameBytes) {
  TBiffWorkbook whole, committed;
  TBiffSheet* wa = whole.NewSheet("A");
  TBiffSheet* wb = whole.NewSheet("B");
  TBiffSheet* ca = committed.NewSheet("A");
  TBiffSheet* cb = committed.NewSheet("B");
  for (int32_t r = 0; r < 20000; ++r) {
    for (TBiffSheet* s : {wa, ca}) s->AddNumber(r, 0, 15, r * 0.5);
    for (TBiffSheet* s : {wb, cb}) {
      s->AddText(r, 1, 15, "b " + std::to_string(r % 13));
      s->AddNumber(r, 2, 15, -r);
    }
    // B runs a block behind A, so their blocks interleave in the store.
    ca->CommitRows(r + 1);
    if (r % 50 == 49) cb->CommitRows(r - 30);
  }
  EXPECT_TRUE(committed.RowBlocks().InFile()) << "the blocks reached the temporary file";
  const std::vector<uint8_t> one = Flushed(whole), two = Flushed(committed);
  EXPECT_EQ(one, two);
  const biffread::Book book = biffread::Read(two);
  ASSERT_EQ(book.sheets.size(), 2u);
  EXPECT_EQ(book.sheets[0].cells.at({19999, 0}).number, 9999.5);
  EXPECT_EQ(book.sheets[1].cells.at({12345, 2}).number, -12345.0);
}

// The made-up row axis: a level-0 header after its children, a total
// reported before the members it follows, a header spanning two levels and
// one reported out of its level's order (which needs a lane of its own).
TEST(RowHeaders, EachRowGetsTheHeadersCoveringItInTheWalksOrder) {
  TFakePivot p;
  p.Y.Visible = 2;
  p.Y.Levels = {{true, false, "A", "A"}, {true, false, "B", "B"}};
  p.Y.Headers = {Header(0, 2, 0, 1, "Grand"), Header(1, 1, 1, 1, "a1"), Header(1, 1, 2, 1, "a2"),
                 Header(0, 1, 1, 2, "A"),     Header(1, 1, 4, 1, "b2"), Header(1, 1, 3, 1, "b1"),
                 Header(0, 1, 3, 3, "B"),     Header(1, 1, 5, 1, "b3"), Header(0, 1, 9, 0, "empty")};
  p.Rows = 7;
  std::vector<std::string> noted;
  TpvxExportRowHeaders heads(p, 2, true, [&](const TpvxExportHeader& h, int32_t ATag[2]) {
    noted.push_back(h.Text);
    ATag[0] = static_cast<int32_t>(noted.size());
    ATag[1] = h.TreeRect.Level;
  });
  ASSERT_EQ(noted.size(), p.Y.Headers.size()) << "the noter saw the walk once, in order";
  EXPECT_EQ(heads.EndRow(), 10);
  for (int32_t r = 0; r < heads.EndRow(); ++r) {
    std::vector<std::string> want, got;
    for (const TpvxExportHeader& h : p.Y.Headers)
      if (h.TreeRect.Cell <= r && r < h.TreeRect.Cell + std::max(h.TreeRect.SizeCell, 1)) want.push_back(h.Text);
    for (const TpvxExportRowHeaders::THeader* h : heads.At(r)) {
      got.push_back(h->Text);
      EXPECT_EQ(noted[static_cast<size_t>(h->Tag[0] - 1)], h->Text);
      EXPECT_EQ(h->Tag[1], h->Rect.Level);
    }
    EXPECT_EQ(got, want) << "row " << r;
  }
}

// Many rows: the headers reach the temporary file and come back whole.
TEST(RowHeaders, ALongAxisComesBackFromTheTemporaryFile) {
  TpvxCube cube;
  auto p = LargePivot(&cube, 200000, 1);
  TpvxExportRowHeaders heads(*p, 1, true);
  for (int32_t r = 0; r < 200000; ++r) {
    const auto& hs = heads.At(r);
    ASSERT_EQ(hs.size(), 1u) << r;
    ASSERT_EQ(hs[0]->Text, "R" + std::to_string(r));
  }
}

TEST(ZipWriter, AnEntryWrittenFromElsewhereMustWriteWhatItAnnounced) {
  TpvxZipArchive zip;
  zip.AddDeflatedWriter(
      "short", [](TStream* AOut) { AOut->WriteBuffer("\x03\x00", 2); }, 5, 0, 0, 0);
  TMemoryStream out;
  EXPECT_THROW(zip.SaveToStream(&out), EpvxZipError);
}

}  // namespace
