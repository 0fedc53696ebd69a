// CSV files written by the tests, read by the first pass (kinds, header,
// separator, refusals) and by the dataset (cells).
#include <gtest/gtest.h>

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "rtl/csv_dataset.h"
#include "rtl/dataset.h"
#include "rtl/dateutils.h"

namespace {

// The process id keeps test programs running at the same time apart, and the tag keeps the tests
// of one process apart, so a tag must be unique among them.
std::string TempFile(const std::string& ATag) {
  return ::testing::TempDir() + "pv_csv_" + std::to_string(::getpid()) + "_" + ATag + ".csv";
}

// Binary mode keeps CR, LF and NUL bytes as given, which the expected lines and offsets rest on.
// The stream closes on return, so a scan that follows finds the whole text on disk.
void WriteFile(const std::string& AName, const std::string& AText) {
  std::ofstream f(AName, std::ios::binary | std::ios::trunc);
  f << AText;
}

// A cell as text: dates in ISO form, numbers in their shortest form.
std::string CellText(const TField* AField) {
  // Asked before the value is read, so that a null and an empty text stay apart: the row "x,"
  // gives "<null>", while "y,\"\"" gives "".
  if (AField->IsNull()) return "<null>";
  const Variant v = AField->AsVariant();
  const TFieldType t = AField->DataType();
  // Both kinds print in the same form, so a plain date shows midnight: 2024-02-29 becomes
  // "2024-02-29 00:00:00.000".
  if (t == dbft::Date || t == dbft::DateTime) return DateTimeToISOStr(v.AsDateTime());
  if (t == dbft::Float) {
    char buf[40];
    // to_chars writes no terminating zero, so the text is cut at r.ptr. The shortest form of a
    // double needs fewer than 40 characters; "-2e3" comes back as "-2000" and ".25" as "0.25".
    const auto r = std::to_chars(buf, buf + sizeof buf, v.AsDouble());
    return std::string(buf, r.ptr);
  }
  return AField->AsString();
}

// The cells of every row as the dataset reads them: text, or "<null>".
std::vector<std::vector<std::string>> ReadAll(const TCSVScan& AScan) {
  TCSVDataSet ds;
  // The dataset reads the cells from the file again with the kinds the scan settled on, so the
  // file must stay in place and unchanged until this function returns.
  ds.SetScan(AScan);
  ds.Open();
  std::vector<std::vector<std::string>> rows;
  for (ds.First(); !ds.Eof(); ds.Next()) {
    rows.emplace_back();
    for (int32_t i = 0; i < ds.FieldCount(); ++i) rows.back().push_back(CellText(ds.Fields(i)));
  }
  return rows;
}

// One input and all that both passes must make of it. Options come last with a default, so that
// only cases that force something name them: separator 0 and header -1 leave the choice to
// detection, while header 0 and 1 switch it off and on.
struct TCase {
  const char* Name;
  std::string Text;
  char Separator;                              // expected (detected)
  bool Header;                                 // expected (detected)
  std::vector<std::string> Columns;            // expected names
  std::vector<TImportKind> Kinds;              // expected kinds
  std::vector<std::vector<std::string>> Rows;  // expected cells
  TCSVOptions Options = {};
};

class CSVCases : public ::testing::TestWithParam<TCase> {};

// Scans the file first and checks the scan, then hands the same scan to the dataset for the cells.
// The case name becomes part of the file name, so it has to be unique over both suites and valid
// in a path.
TEST_P(CSVCases, KindsNamesAndCells) {
  const TCase& c = GetParam();
  const std::string file = TempFile(c.Name);
  WriteFile(file, c.Text);
  const TCSVScan scan = CSVScanFile(file, c.Options);
  EXPECT_EQ(scan.Separator, c.Separator);
  EXPECT_EQ(scan.Header, c.Header);
  // Stops here on a wrong count, since the loop below indexes the scan's columns by the expected
  // ones.
  ASSERT_EQ(scan.Columns.size(), c.Columns.size());
  for (size_t i = 0; i < c.Columns.size(); ++i) {
    EXPECT_EQ(scan.Columns[i].Name, c.Columns[i]) << i;
    // Compared by name, so a failure prints readable kinds; with a std::string on one side the
    // characters are compared and not the pointers.
    EXPECT_EQ(ImportKindName(scan.Columns[i].Kind), std::string(ImportKindName(c.Kinds[i]))) << c.Columns[i];
  }
  EXPECT_EQ(scan.Rows, static_cast<int64_t>(c.Rows.size()));
  EXPECT_EQ(ReadAll(scan), c.Rows);
  std::remove(file.c_str());
}

const TImportKind T = ikText, I = ikLargeint, L = ikLargeint, F = ikFloat, D = ikDate, DT = ikDateTime;

// Structure of the text: breaks, quotes, separators and headers. In "semicolon" the value 1,5
// stays text, as a comma is no decimal point. In "names_made_unique" the empty name becomes
// "Column 1", the second price "price 2", and Price, which differs only in case, "Price 3".
INSTANTIATE_TEST_SUITE_P(
    Rfc4180, CSVCases,
    ::testing::Values(
        TCase{"plain", "a,b\n1,2\n3,4\n", ',', true, {"a", "b"}, {I, I}, {{"1", "2"}, {"3", "4"}}},
        TCase{"crlf", "a,b\r\n1,2\r\n3,4\r\n", ',', true, {"a", "b"}, {I, I}, {{"1", "2"}, {"3", "4"}}},
        TCase{"no_final_break", "a,b\n1,2\n3,4", ',', true, {"a", "b"}, {I, I}, {{"1", "2"}, {"3", "4"}}},
        TCase{"cr_only", "a,b\r1,2\r3,4\r", ',', true, {"a", "b"}, {I, I}, {{"1", "2"}, {"3", "4"}}},
        TCase{"quoted_separator", "n,q\nx,\"a,b\"\n", ',', true, {"n", "q"}, {T, T}, {{"x", "a,b"}}},
        TCase{"doubled_quotes", "n,q\nx,\"say \"\"hi\"\"\"\n", ',', true, {"n", "q"}, {T, T}, {{"x", "say \"hi\""}}},
        TCase{"quoted_line_break",
              "n,q\nx,\"one\r\ntwo\"\ny,z\n",
              ',',
              true,
              {"n", "q"},
              {T, T},
              {{"x", "one\r\ntwo"}, {"y", "z"}}},
        TCase{"blanks_are_data", "n,q\nx, padded \n", ',', true, {"n", "q"}, {T, T}, {{"x", " padded "}}},
        TCase{"null_and_empty_text", "n,q\nx,\ny,\"\"\n", ',', true, {"n", "q"}, {T, T}, {{"x", "<null>"}, {"y", ""}}},
        TCase{"byte_order_mark",
              "\xEF\xBB\xBF"
              "a,b\n1,2\n",
              ',',
              true,
              {"a", "b"},
              {I, I},
              {{"1", "2"}}},
        TCase{"blank_lines", "a,b\n1,2\n\n\n3,4\n", ',', true, {"a", "b"}, {I, I}, {{"1", "2"}, {"3", "4"}}},
        TCase{"semicolon", "a;b\n1,5;2\n", ';', true, {"a", "b"}, {T, I}, {{"1,5", "2"}}},
        TCase{"tab", "a\tb\nx y\t2\n", '\t', true, {"a", "b"}, {T, I}, {{"x y", "2"}}},
        TCase{"bar", "a|b\n\"x|y\"|2\n", '|', true, {"a", "b"}, {T, I}, {{"x|y", "2"}}},
        TCase{"no_header", "1,x\n2,y\n", ',', false, {"Column 1", "Column 2"}, {I, T}, {{"1", "x"}, {"2", "y"}}},
        TCase{"names_made_unique",
              ",price,price,Price\n1,2,3,4\n",
              ',',
              true,
              {"Column 1", "price", "price 2", "Price 3"},
              {I, I, I, I},
              {{"1", "2", "3", "4"}},
              {0, 1}},
        TCase{"header_switched_off",
              "a,b\n1,2\n",
              ',',
              false,
              {"Column 1", "Column 2"},
              {T, T},
              {{"a", "b"}, {"1", "2"}},
              {0, 0}},
        TCase{"separator_given", "a;b,c\n1;2,3\n", ';', true, {"a", "b,c"}, {I, T}, {{"1", "2,3"}}, {';', -1}}));

// One value can decide a whole column: a single time makes dates a date and time column, where the
// plain 2024-03-02 reads as midnight, and 00501 or a number past 64 bits makes it text, which
// keeps the digits. In a typed column a blank, a missing value and "" are all null; a column of
// nulls alone is text.
INSTANTIATE_TEST_SUITE_P(
    Kinds, CSVCases,
    ::testing::Values(
        TCase{"integer",
              "v\n1\n-5\n+7\n2147483647\n0\n",
              ',',
              true,
              {"v"},
              {I},
              {{"1"}, {"-5"}, {"7"}, {"2147483647"}, {"0"}}},
        TCase{"largeint",
              "v\n1\n2147483648\n-9223372036854775808\n",
              ',',
              true,
              {"v"},
              {L},
              {{"1"}, {"2147483648"}, {"-9223372036854775808"}}},
        TCase{"double", "v\n1\n1.5\n-2e3\n.25\n", ',', true, {"v"}, {F}, {{"1"}, {"1.5"}, {"-2000"}, {"0.25"}}},
        TCase{"date",
              "v\n2024-02-29\n1899-12-30\n",
              ',',
              true,
              {"v"},
              {D},
              {{"2024-02-29 00:00:00.000"}, {"1899-12-30 00:00:00.000"}}},
        TCase{"datetime",
              "v\n2024-02-29 13:45\n2024-03-01T08:00:07.250\n2024-03-02\n",
              ',',
              true,
              {"v"},
              {DT},
              {{"2024-02-29 13:45:00.000"}, {"2024-03-01 08:00:07.250"}, {"2024-03-02 00:00:00.000"}}},
        TCase{"zone_suffix_is_text", "v\n2024-01-01T10:00Z\n", ',', true, {"v"}, {T}, {{"2024-01-01T10:00Z"}}},
        TCase{
            "zone_offset_is_text", "v\n2024-01-01 10:00+02:00\n", ',', true, {"v"}, {T}, {{"2024-01-01 10:00+02:00"}}},
        TCase{"past_64_bits_is_text",
              "v\n1\n99999999999999999999\n",
              ',',
              true,
              {"v"},
              {T},
              {{"1"}, {"99999999999999999999"}}},
        TCase{"leading_zero_is_text", "v\n12\n00501\n", ',', true, {"v"}, {T}, {{"12"}, {"00501"}}},
        TCase{"not_a_number_is_text", "v\n1\ninf\n", ',', true, {"v"}, {T}, {{"1"}, {"inf"}}},
        TCase{"time_only_is_text", "v\n10:30\n", ',', true, {"v"}, {T}, {{"10:30"}}},
        TCase{"invalid_date_is_text", "v\n2024-02-30\n", ',', true, {"v"}, {T}, {{"2024-02-30"}}},
        TCase{"blank_is_null_in_typed",
              "v,w\n1,a\n  ,b\n,c\n\"\",d\n3,e\n",
              ',',
              true,
              {"v", "w"},
              {I, T},
              {{"1", "a"}, {"<null>", "b"}, {"<null>", "c"}, {"<null>", "d"}, {"3", "e"}}},
        TCase{"blanks_around_numbers", "v\n 12 \n\t-3\n", ',', true, {"v"}, {I}, {{"12"}, {"-3"}}},
        TCase{"all_null_is_text", "v,w\n,1\n,2\n", ',', true, {"v", "w"}, {T, I}, {{"<null>", "1"}, {"<null>", "2"}}}));

// Each refused input: the message names the line and the column.
struct TBad {
  const char* Name;
  std::string Text;
  // Counted from 1 over the lines of the file, the header included.
  int64_t Line;
  // The field's place in its row, counted from 1, not a character position.
  int32_t Column;
  const char* Says;
};

class CSVRefused : public ::testing::TestWithParam<TBad> {};

// A scan that throws nothing is recorded as a failure without leaving the test, so the file is
// still removed.
TEST_P(CSVRefused, NamesLineAndColumn) {
  const TBad& b = GetParam();
  const std::string file = TempFile(b.Name);
  WriteFile(file, b.Text);
  try {
    CSVScanFile(file);
    ADD_FAILURE() << "accepted";
  } catch (const ECSVError& e) {
    EXPECT_EQ(e.Line(), b.Line) << e.what();
    EXPECT_EQ(e.Column(), b.Column) << e.what();
    const std::string where = "Line " + std::to_string(b.Line) + ", column " + std::to_string(b.Column) + ": ";
    // rfind with position 0 can match only at the very start, so this checks that the message
    // begins with the place.
    EXPECT_EQ(std::string(e.what()).rfind(where, 0), 0u) << e.what();
    EXPECT_NE(std::string(e.what()).find(b.Says), std::string::npos) << e.what();
  }
  std::remove(file.c_str());
}

INSTANTIATE_TEST_SUITE_P(Bad, CSVRefused,
                         ::testing::Values(TBad{"ragged_short", "a,b,c\n1,2,3\n4,5\n", 3, 3,
                                                "the row has 2 fields where the first row has 3"},
                                           TBad{"ragged_long", "a,b\n1,2\n3,4\n5,6,7\n", 4, 3, "the row has 3 fields"},
                                           TBad{"invalid_utf8", "a,b\n1,ok\n2,caf\xE9\n", 3, 2, "not UTF-8"},
                                           TBad{"invalid_utf8_header", "a,\xC3(\n1,2\n", 1, 2, "not UTF-8"},
                                           TBad{"unclosed_quote", "a,b\n1,2\n3,\"open\nstill\n", 3, 2, "not closed"},
                                           TBad{"misplaced_quote", "a,b\n1,2\n3,ab\"c\n", 3, 2, "quote is misplaced"},
                                           TBad{"text_after_quote", "a,b\n1,\"x\"y\n", 2, 2, "quote is misplaced"},
                                           TBad{"empty", "", 1, 1, "empty"},
                                           TBad{"only_line_breaks", "\n\r\n\n", 1, 1, "empty"},
                                           TBad{"binary", std::string("a,b\n1,x\0y\n", 10), 2, 4, "NUL byte"},
                                           TBad{"header_only", "name,price\n", 2, 1, "no rows"}));

TEST(CSVRefusedLarge, FieldOverTheCap) {
  const std::string file = TempFile("over_cap");
  {
    // The stream has a block of its own, so that it is flushed and closed before the scan opens
    // the file.
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f << "a,b\n1,2\n3,\"";
    const std::string block(1 << 20, 'x');
    for (int i = 0; i < 17; ++i) f << block;
    f << "\"\n";
  }
  try {
    CSVScanFile(file);
    ADD_FAILURE() << "accepted";
  } catch (const ECSVError& e) {
    EXPECT_EQ(e.Line(), 3);
    EXPECT_EQ(e.Column(), 2);
    EXPECT_NE(std::string(e.what()).find("longer than 16 MB"), std::string::npos) << e.what();
  }
  std::remove(file.c_str());
}

TEST(CSVRefusedLarge, FieldAtTheCapIsRead) {
  const std::string file = TempFile("at_cap");
  // Exactly as many bytes as the cap allows, not counting the two quotes around them: the limit
  // itself is still accepted, by the scan and by the dataset.
  const std::string big(static_cast<size_t>(cCSVFieldCap), 'y');
  WriteFile(file, "a,b\n1,\"" + big + "\"\n");
  const TCSVScan scan = CSVScanFile(file);
  const auto rows = ReadAll(scan);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][1].size(), big.size());
  std::remove(file.c_str());
}

// Numbers for a million rows, then a word: the column is text, and the
// misfit names the row that turned it.
TEST(CSVKinds, NumbersTurningToTextAfterAMillionRows) {
  const std::string file = TempFile("turns");
  {
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f << "n,v\n";
    for (int i = 0; i < 1000000; ++i) f << i << ',' << (i % 97) << '\n';
    f << "1000000,n/a\n";
  }
  // In order on one thread, and in ranges on four, which give the same.
  for (int threads : {1, 4}) {
    TCSVScan scan = CSVScanFile(file, {}, nullptr, threads);
    ASSERT_EQ(scan.Columns.size(), 2u);
    EXPECT_EQ(scan.Columns[0].Kind, ikLargeint);
    EXPECT_EQ(scan.Columns[1].Kind, ikText);
    EXPECT_EQ(scan.Rows, 1000001);
    // The 32-bit kind still fits this column although the scan chose the 64-bit one; the
    // statistics keep the answer for each kind beside the choice.
    EXPECT_TRUE(scan.Columns[0].Stats.Fit(ikInteger));
    std::string why;
    // A refusal fills why and leaves the column's kind as it was, which the check of ikText after
    // it confirms.
    EXPECT_FALSE(scan.SetKind(1, ikInteger, why));
    EXPECT_EQ(why, "Line 1000002, column 2 (\"v\"): \"n/a\" is not a whole number in 32 bits");
    EXPECT_EQ(scan.Columns[1].Kind, ikText);
    // Whole numbers may be read as floating point, so this change is accepted.
    EXPECT_TRUE(scan.SetKind(0, ikFloat, why)) << why;
    EXPECT_TRUE(scan.LineAligned);
    // The preview keeps the first 100 rows of the million. The numbering starts at 0, so the last
    // of them, index 99, holds "99".
    ASSERT_EQ(scan.Preview.size(), 100u);
    EXPECT_EQ(*scan.Preview[99][0], "99");
  }
  std::remove(file.c_str());
}

// A file read in ranges whose last row runs over two lines: the ranges give
// up, and the reading in order finds the rows.
// The first value that drops each kind is named, whichever range of the
// file it stands in and whichever thread read that range first.
TEST(CSVKinds, RangesNameTheFirstMisfitOfEachKind) {
  const std::string file = TempFile("misfits");
  {
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f << "n,v\n";
    for (int i = 0; i < 1000000; ++i) {
      f << i << ',';
      // Each kind of misfit stands at two places far apart. When four threads read ranges, the
      // later one may be met first, yet the earlier one must be named.
      if (i == 300000 || i == 950000)
        f << "2.5";
      else if (i == 700000 || i == 800000)
        f << "abc";
      else
        f << i % 97;
      f << '\n';
    }
  }
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    const TCSVScan scan = CSVScanFile(file, {}, nullptr, threads);
    ASSERT_EQ(scan.Columns.size(), 2u);
    EXPECT_EQ(scan.Rows, 1000000);
    EXPECT_EQ(scan.Columns[1].Kind, ikText);
    EXPECT_EQ(scan.Columns[1].Stats.Misfit(ikLargeint, 2, "v"),
              "Line 300002, column 2 (\"v\"): \"2.5\" is not a whole number in 64 bits");
    EXPECT_EQ(scan.Columns[1].Stats.Misfit(ikFloat, 2, "v"), "Line 700002, column 2 (\"v\"): \"abc\" is not a number");
    EXPECT_EQ(scan.Columns[1].Stats.Misfit(ikDate, 2, "v"),
              "Line 2, column 2 (\"v\"): \"0\" is not an ISO date (YYYY-MM-DD)");
  }
  std::remove(file.c_str());
}

TEST(CSVKinds, RangesGiveWayToAQuotedLineBreak) {
  const std::string file = TempFile("ranges_break");
  {
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f << "n,t\n";
    for (int i = 0; i < 600000; ++i) f << i << ",word " << i % 7 << '\n';
    // The only quoted break stands in the very last row, after 600000 plain ones. It gives one row
    // more, not two, and is enough to make LineAligned false for the file.
    f << "600000,\"two\nlines\"\n";
  }
  const TCSVScan scan = CSVScanFile(file, {}, nullptr, 4);
  EXPECT_EQ(scan.Rows, 600001);
  EXPECT_FALSE(scan.LineAligned);
  EXPECT_EQ(scan.Columns[0].Kind, ikLargeint);
  std::remove(file.c_str());
}

TEST(CSVKinds, ChangedKindsReadTheCells) {
  const std::string file = TempFile("changed");
  WriteFile(file, "code,when,x\n007,2024-05-06,1\n12,2024-05-07 10:00,2\n");
  TCSVScan scan = CSVScanFile(file);
  EXPECT_EQ(scan.Columns[0].Kind, ikText);
  EXPECT_EQ(scan.Columns[1].Kind, ikDateTime);
  std::string why;
  // "007" has leading zeros, which a number would lose, so the column is text and cannot be made
  // whole numbers.
  EXPECT_FALSE(scan.SetKind(0, ikInteger, why));
  EXPECT_EQ(why, "Line 2, column 1 (\"code\"): \"007\" is not a whole number in 32 bits");
  EXPECT_FALSE(scan.SetKind(1, ikDate, why));
  EXPECT_NE(why.find("Line 3, column 2"), std::string::npos) << why;
  EXPECT_TRUE(scan.SetKind(2, ikText, why));
  // Going through text loses nothing: what decides is the values seen by the scan, not the kind
  // set last. The dataset below then reads "1" as 1.0.
  EXPECT_TRUE(scan.SetKind(2, ikFloat, why));
  TCSVDataSet ds;
  // The kinds have to be set before this call, as the fields' types are checked against the
  // changed kinds.
  ds.SetScan(scan);
  ds.Open();
  EXPECT_EQ(ds.Fields(0)->DataType(), dbft::String);
  EXPECT_EQ(ds.Fields(1)->DataType(), dbft::DateTime);
  EXPECT_EQ(ds.Fields(2)->DataType(), dbft::Float);
  ds.First();
  EXPECT_EQ(ds.Fields(0)->AsString(), "007");
  EXPECT_DOUBLE_EQ(ds.Fields(2)->AsVariant().AsDouble(), 1.0);
  std::remove(file.c_str());
}

// A refusal names a long column as it names a long value: shortened, so
// the message fits the preview's line above the rows.
TEST(CSVKinds, RefusalShortensALongColumnName) {
  const std::string file = TempFile("long_name");
  const std::string name(5000, 'n');
  WriteFile(file, name + "\nabc\n");
  // Both options are given, a comma and a header, so nothing about this one-column file is left to
  // detection.
  TCSVScan scan = CSVScanFile(file, {',', 1});
  std::string why;
  EXPECT_FALSE(scan.SetKind(0, ikInteger, why));
  // Of the 5000 characters the first 60 are kept, followed by one ellipsis character.
  EXPECT_EQ(why, "Line 2, column 1 (\"" + name.substr(0, 60) + "\u2026\"): \"abc\" is not a whole number in 32 bits");
  std::remove(file.c_str());
}

// The short date pattern decides a column only where every value reads
// with it; the other order is text.
TEST(CSVKinds, ShortDatePatternWithoutGuessing) {
  // The format settings are shared by the whole process, so a copy is kept to put back.
  TFormatSettings saved = FormatSettings();
  FormatSettings().ShortDateFormat = "dd/mm/yyyy";
  FormatSettings().DateSeparator = '/';
  const std::string file = TempFile("local");
  WriteFile(file, "day,other\n31/12/2024,12/31/2024\n01/02/2024,1/2/2024\n");
  TCSVScan scan;
  try {
    scan = CSVScanFile(file);
  } catch (...) {
    // Put back before the exception leaves the test, or later tests would run with this pattern.
    FormatSettings() = saved;
    throw;
  }
  ASSERT_EQ(scan.Columns.size(), 2u);
  // 31/12/2024 and 01/02/2024 both read as day, month, year. In the other column 12/31/2024 would
  // need a month 31, so it is text, although 1/2/2024 alone would read.
  EXPECT_EQ(scan.Columns[0].Kind, ikLocalDate);
  EXPECT_EQ(scan.Columns[1].Kind, ikText);
  const auto rows = ReadAll(scan);
  FormatSettings() = saved;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], "2024-12-31 00:00:00.000");
  // 01/02/2024 is the first of February under dd/mm/yyyy, not the second of January.
  EXPECT_EQ(rows[1][0], "2024-02-01 00:00:00.000");
  std::remove(file.c_str());
}

TEST(CSVKinds, DisplayNeeds) {
  const std::string file = TempFile("display");
  WriteFile(file, "x,t,d\n18.0234,2024-01-01 10:30,2024-01-01\n18.02,2024-01-01 10:31:05,2024-01-02\n-1e-3,,\n");
  const TCSVScan scan = CSVScanFile(file);
  // The column's widest need counts: 18.0234 takes four decimals, 18.02 two.
  EXPECT_EQ(scan.Columns[0].Stats.DisplayDecimals(), 4);
  EXPECT_TRUE(scan.Columns[1].Stats.HasTime);
  // One value with seconds, 10:31:05, is enough, though 10:30 has none. The empty fields of the
  // last row are nulls and add nothing.
  EXPECT_TRUE(scan.Columns[1].Stats.HasSeconds);
  EXPECT_FALSE(scan.Columns[2].Stats.HasTime);
  std::remove(file.c_str());
}

// The reading of ISO dates held to TryISOStrToDateTime itself, the rule
// both passes must keep: the date first ("YYYY-MM-DD" at 0), a last digit
// (no zone), no sign in the time; the same value to the bit, the same
// kinds and the same display needs.
struct TISOReference {
  bool Ok = false;
  TDateTime Value = 0;
  bool WithTime = false;
};

// Applies the import's own limits to a trimmed copy and leaves the rest to TryISOStrToDateTime. A
// text the limits stop comes back with Ok false, and its other members then mean nothing.
TISOReference ISOReference(std::string S) {
  while (!S.empty() && (S.front() == ' ' || S.front() == '\t')) S.erase(0, 1);
  while (!S.empty() && (S.back() == ' ' || S.back() == '\t')) S.pop_back();
  TISOReference r;
  auto digit = [](char C) { return C >= '0' && C <= '9'; };
  // Ten characters are the length of a full date, so "10:30" alone ends here. The last character
  // must be a digit, which stops "2024-01-01T10:00Z".
  if (S.size() < 10 || !digit(S[0]) || S[4] != '-' || !digit(S.back())) return r;
  // The search starts behind the date and the separator at index 10, so the date's own dashes are
  // passed over, while the + of "2024-01-01 10:00+02:00" is found.
  if (S.size() > 10 && S.find_first_of("+-", 11) != std::string::npos) return r;
  r.Ok = TryISOStrToDateTime(S, r.Value);
  r.WithTime = S.size() > 10;
  return r;
}

// Puts one text through the single reader and through the column statistics, and holds both to the
// reference, so that the two passes cannot drift apart.
void ExpectISOAsReference(const std::string& S) {
  SCOPED_TRACE("\"" + S + "\"");
  const TISOReference ref = ISOReference(S);
  TDateTime v = 0;
  bool withTime = false;
  const bool ok = ImportReadISODate(S, v, withTime);
  ASSERT_EQ(ok, ref.Ok);
  if (ok) {
    // Compared as bytes, since == would also accept 0.0 against -0.0.
    EXPECT_EQ(std::memcmp(&v, &ref.Value, sizeof v), 0) << v << " against " << ref.Value;
    EXPECT_EQ(withTime, ref.WithTime);
  }
  TImportColumnStats st;
  st.Add(S, 1, nullptr);
  constexpr uint8_t dates = ImportKindBit(ikDate) | ImportKindBit(ikDateTime);
  // A plain date fits both kinds, a date with a time only the second, and an unreadable text
  // neither. The mask below leaves the bits of other kinds out.
  const uint8_t want = !ref.Ok ? 0 : ref.WithTime ? ImportKindBit(ikDateTime) : dates;
  EXPECT_EQ(st.Fits & dates, want);
  // The part of the day in milliseconds: 06:00 is 0.25, so 21600000. Days before 1899-12-30 are
  // negative, hence the fabs.
  const int64_t ms = ref.Ok ? std::llround(std::fabs(ref.Value - std::trunc(ref.Value)) * 86400000.0) : 0;
  // HasTime asks for a time other than midnight, unlike WithTime: "T00:00:00" sets WithTime but
  // gives 0 here.
  EXPECT_EQ(st.HasTime, ms != 0);
  // A minute is 60000 ms. 23:59 gives 86340000, which divides evenly and so needs no seconds.
  EXPECT_EQ(st.HasSeconds, ms % 60000 != 0);
}

// Pads with zeros on the left to at least AWidth and never cuts: 7 in width 4 gives "0007", 12345
// in width 3 stays whole. The max keeps a negative count from turning into a huge size.
std::string Digits(int AValue, int AWidth) {
  std::string s = std::to_string(AValue);
  return std::string(static_cast<size_t>(std::max<int>(0, AWidth - static_cast<int>(s.size()))), '0') + s;
}

// Every month 0-13 and day 0-32 of the tested years (leap years and not:
// 1900, 2100 no; 2000, 2024 yes; the first and last years, month and day
// numbers one past each end), as a date, to the minute (' ') and to the
// second ('T').
void ForEveryDayOfTestedYears(const std::function<void(const std::string&)>& ATry) {
  // 12 years, 14 months, 33 days and three forms make 16632 texts.
  for (int y : {0, 1, 4, 100, 1899, 1900, 1999, 2000, 2023, 2024, 2100, 9999})
    for (int m = 0; m <= 13; ++m)
      for (int d = 0; d <= 32; ++d) {
        const std::string date = Digits(y, 4) + "-" + Digits(m, 2) + "-" + Digits(d, 2);
        ATry(date);
        ATry(date + " 23:59");
        ATry(date + "T00:00:00");
      }
}

// ACount random ISO shapes: fractions of 1-6 digits, hours to 25, minutes
// and seconds to 61; now and then a byte changed, added or taken away,
// and blanks around. ATry returns false to stop.
void ForRandomISOShapes(uint32_t ASeed, int ACount, const std::function<bool(const std::string&)>& ATry) {
  // A fixed seed repeats the same draws on each run, so a failing text comes back.
  std::mt19937 rng(ASeed);
  // Gives 0 to N - 1. N must be above 0, as it is the divisor; the text is never empty where its
  // size is passed in.
  auto pick = [&](int N) { return static_cast<int>(rng() % static_cast<unsigned>(N)); };
  const std::string noise = "0123456789-:. TZ+x\t";
  for (int round = 0; round < ACount; ++round) {
    std::string s = Digits(pick(10000), 4) + "-" + Digits(pick(14), 2) + "-" + Digits(pick(33), 2);
    // 0 is a date alone, 1 adds hours and minutes, 2 seconds, and 3 to 5 a fraction as well.
    const int shape = pick(6);
    if (shape >= 1) s += std::string(1, pick(2) ? ' ' : 'T') + Digits(pick(26), 2) + ":" + Digits(pick(62), 2);
    if (shape >= 2) s += ":" + Digits(pick(62), 2);
    // Padded to one width and then cut to another, so that fractions with leading zeros occur: 42
    // in width 4 is "0042", cut to three digits "004".
    if (shape >= 3) s += "." + Digits(pick(100000), 1 + pick(6)).substr(0, static_cast<size_t>(1 + pick(6)));
    // 19 is the length of noise and has to follow it when characters are added or removed, here
    // and in the insertion below.
    if (pick(3) == 0) s[static_cast<size_t>(pick(static_cast<int>(s.size())))] = noise[static_cast<size_t>(pick(19))];
    if (pick(8) == 0)
      s.insert(static_cast<size_t>(pick(static_cast<int>(s.size()) + 1)), 1, noise[static_cast<size_t>(pick(19))]);
    if (pick(8) == 0) s.erase(static_cast<size_t>(pick(static_cast<int>(s.size()))), 1);
    if (pick(10) == 0) s = " " + s + "\t";
    if (!ATry(s)) return;
  }
}

TEST(ImportISODates, EveryDayOfTestedYearsAsTryISOStrToDateTime) { ForEveryDayOfTestedYears(ExpectISOAsReference); }

TEST(ImportISODates, RandomShapesAsTryISOStrToDateTime) {
  ForRandomISOShapes(92007, 40000, [&](const std::string& S) {
    ExpectISOAsReference(S);
    // Stops at the first text that fails instead of reporting thousands. The ASSERT inside the
    // helper leaves only the helper, so the failure has to be asked for here.
    return !HasFailure();
  });
}

// The reading of a date and time field's text: TryISOStrToDateTime's own
// refusals and values to the bit, also for the texts the import takes no
// date from (a time alone, a zone "Z", blanks around).
void ExpectISODateTimeAsTryISOStrToDateTime(const std::string& S) {
  SCOPED_TRACE("\"" + S + "\"");
  TDateTime want = 0, got = 0;
  const bool ok = TryISOStrToDateTime(S, want);
  ASSERT_EQ(ImportReadISODateTime(S, got), ok);
  if (ok) {
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << got << " against " << want;
  }
}

TEST(ImportISODates, DateTimeTextsAsTryISOStrToDateTime) {
  ForEveryDayOfTestedYears(ExpectISODateTimeAsTryISOStrToDateTime);
  ForRandomISOShapes(92009, 40000, [&](const std::string& S) {
    ExpectISODateTimeAsTryISOStrToDateTime(S);
    ExpectISODateTimeAsTryISOStrToDateTime(S + "Z");
    // Cuts off the date and its separator, 11 characters, to leave the time alone: "2024-01-15
    // 10:00" becomes "10:00". Shorter texts go in unchanged.
    ExpectISODateTimeAsTryISOStrToDateTime(S.size() > 11 ? S.substr(11) : S);
    return !HasFailure();
  });
  // The edges picked by hand: the ends of the year range, both sides of 1899-12-30, where the
  // value passes through zero, hours and minutes one past their end, blanks in odd places, parts
  // that break off, and digits that are not ASCII.
  for (const char* s : {"",
                        " ",
                        "\t",
                        "0001-01-01",
                        "9999-12-31 23:59:59.999",
                        "9999-12-31T23:59:59.9999999",
                        "2024-02-29 12:00Z",
                        "2023-02-29",
                        "1899-12-29 06:00",
                        "1899-12-30 00:00:00.001",
                        "0001-01-01 00:00:00.000",
                        "23:59",
                        "00:00:00.5",
                        "24:00",
                        "12:60",
                        " 2024-01-15 ",
                        "2024-01-15\t10:00",
                        "2024-01-15 10:00 ",
                        "2024-1-15",
                        "2024-01-15 10",
                        "2024-01-15 10:00:",
                        "2024-01-15 10:00:00.",
                        "+2024-01-15",
                        "2024-01-15 10:00+02:00",
                        "２０２４-01-15"})
    ExpectISODateTimeAsTryISOStrToDateTime(s);
  // A text that holds a zero byte ends nowhere before its length.
  ExpectISODateTimeAsTryISOStrToDateTime(std::string("2024-01-15\0 10:00", 16));
}

// Whole numbers held to std::from_chars: an optional sign, digits, no
// leading zero before more digits, within 64 bits.
TEST(ImportWholeNumbers, RandomTextsAsFromChars) {
  std::mt19937 rng(92008);
  auto pick = [&](int N) { return static_cast<int>(rng() % static_cast<unsigned>(N)); };
  for (int round = 0; round < 40000; ++round) {
    std::string s;
    const int sign = pick(4);
    if (sign == 1) s += '-';
    if (sign == 2) s += '+';
    // Up to 21 digits, so the texts cross the 64-bit limit of 19 digits; 0 leaves a sign alone or
    // nothing.
    const int n = pick(22);
    // Extra nines push values of 19 digits towards and past 9223372036854775807.
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + (pick(5) == 0 ? 9 : pick(10)));
    if (pick(10) == 0 && !s.empty()) s[static_cast<size_t>(pick(static_cast<int>(s.size())))] = ".e x"[pick(4)];
    if (pick(10) == 0) s = "\t" + s + " ";
    SCOPED_TRACE("\"" + s + "\"");
    std::string_view t = s;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    const size_t from = !t.empty() && (t[0] == '+' || t[0] == '-') ? 1 : 0;
    std::string_view digits = t.substr(from);
    int64_t want = 0;
    // from_chars takes a minus but no plus, so a plus is stepped over first.
    const auto r = std::from_chars(t.data() + (t.substr(0, 1) == "+" ? 1 : 0), t.data() + t.size(), want);
    // from_chars alone is not strict enough: it would stop inside "12x" and report success, and it
    // would take "007". So the digits, the leading zero and the end reached are checked too; an
    // overflow shows in r.ec.
    const bool refOk = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos &&
                       !(digits.size() > 1 && digits[0] == '0') && r.ec == std::errc() && r.ptr == t.data() + t.size();
    int64_t got = 0;
    ASSERT_EQ(ImportReadInteger(s, got), refOk);
    if (refOk) {
      EXPECT_EQ(got, want);
    }
    // A blank value is a null, which decides nothing.
    TImportColumnStats st;
    st.Add(s, 1, nullptr);
    EXPECT_EQ(st.Nulls, t.empty() ? 1 : 0);
    if (t.empty()) continue;
    EXPECT_EQ(st.Fit(ikLargeint), refOk);
    // Within 64 bits the 32-bit kind is lost one past its range: 2147483648 fits ikLargeint only.
    EXPECT_EQ(st.Fit(ikInteger), refOk && want >= INT32_MIN && want <= INT32_MAX);
    if (refOk) {
      // Converted to double before fabs, as the smallest 64-bit number has no positive counterpart
      // among the integers.
      EXPECT_EQ(st.MaxMagnitude, std::fabs(static_cast<double>(want)));
    }
  }
}

TEST(CSVDataSetFile, ChangedFileIsRefused) {
  const std::string file = TempFile("changes");
  WriteFile(file, "a\n1\n");
  const TCSVScan scan = CSVScanFile(file);
  // Rewritten between the two passes: 6 bytes where the scan saw 4. What the scan found no longer
  // holds, so opening must fail and leave the dataset closed.
  WriteFile(file, "a\n1\n2\n");
  TCSVDataSet ds;
  ds.SetScan(scan);
  EXPECT_THROW(ds.Open(), EDatabaseError);
  EXPECT_FALSE(ds.Active());
  std::remove(file.c_str());
}

// The rows read in byte ranges, each by a part reader, are the rows read
// whole, whatever the ranges' bounds.
TEST(CSVDataSetFile, PartsGiveTheRowsInOrder) {
  const std::string file = TempFile("parts");
  std::string text = "k,v,s\n";
  for (int i = 0; i < 3000; ++i)
    text += std::to_string(i) + "," + std::to_string(i * 7 % 101) + ",\"t " + std::to_string(i % 13) + "\"\n";
  WriteFile(file, text);
  const TCSVScan scan = CSVScanFile(file);
  // The quoted texts hold no line breaks, so a line start is a row start, which reading in ranges
  // depends on.
  ASSERT_TRUE(scan.LineAligned);
  const auto whole = ReadAll(scan);
  TCSVDataSet ds;
  ds.SetScan(scan);
  ds.Open();
  int64_t first = 0, last = 0;
  ASSERT_TRUE(ds.BeginParts(first, last));
  // The header "k,v,s" and its break fill bytes 0 to 5, so the first row starts at 6. The last
  // bound is the offset of the final byte, not one past it.
  EXPECT_EQ(first, 6);
  EXPECT_EQ(last, static_cast<int64_t>(text.size()) - 1);
  // With a span of 1 nearly all ranges hold no row start and must give nothing; 1 << 20 is larger
  // than the file and takes it in one range.
  for (int64_t span : {1, 7, 100, 4096, 1 << 20}) {
    std::unique_ptr<TDataSet> part = ds.OpenPart();
    std::vector<std::vector<std::string>> rows;
    for (int64_t from = first; from <= last; from += span) {
      // Both bounds are inclusive and neighbouring ranges do not overlap, so the rows equal the
      // whole reading only if each row comes from exactly one range, also when it runs past that
      // range's end.
      for (part->FirstInRange(from, std::min(last, from + span - 1)); !part->Eof(); part->Next()) {
        rows.emplace_back();
        for (int32_t i = 0; i < part->FieldCount(); ++i) rows.back().push_back(part->Fields(i)->AsString());
      }
    }
    EXPECT_EQ(rows, whole) << span;
  }
  // Called when the parts are gone: each one is destroyed at the end of its round of the loop.
  ds.EndParts();
  std::remove(file.c_str());
}

TEST(CSVDataSetFile, QuotedLineBreakKeepsTheFileWhole) {
  const std::string file = TempFile("whole");
  WriteFile(file, "a,b\n1,\"x\ny\"\n");
  const TCSVScan scan = CSVScanFile(file);
  EXPECT_FALSE(scan.LineAligned);
  TCSVDataSet ds;
  ds.SetScan(scan);
  ds.Open();
  int64_t first = 0, last = 0;
  // The break inside the quotes looks like a row end to a range that starts behind it, so reading
  // in parts is refused.
  EXPECT_FALSE(ds.BeginParts(first, last));
  std::remove(file.c_str());
}

TEST(CSVDataSetFile, ProgressCanStopTheRead) {
  const std::string file = TempFile("stop");
  std::string text = "a,b\n";
  for (int i = 0; i < 200000; ++i) text += std::to_string(i) + ",x\n";
  WriteFile(file, text);
  int calls = 0;
  EXPECT_THROW(CSVScanFile(file, {},
                           [&](int64_t ADone, int64_t ATotal) {
                             EXPECT_LE(ADone, ATotal);
                             ++calls;
                             // Returning false asks the scan to stop, which it reports by throwing
                             // EAbort rather than by returning a partial result.
                             return false;
                           }),
               EAbort);
  std::remove(file.c_str());
}

}  // namespace

// Where two traces of a read first differ ("" where they do not).
std::string TraceDifference(const TCSVTrace& A, const TCSVTrace& B) {
  auto record = [](const TCSVTraceRecord& R) {
    std::string s = "line " + std::to_string(R.Line) + " at " + std::to_string(R.Offset) + ", ends " +
                    std::to_string(R.EndOffset) + " before line " + std::to_string(R.EndLine) + ":";
    for (const auto& f : R.Fields) s += f ? " [" + *f + "]" : " null";
    return s;
  };
  // The records both traces have are compared first, so the earliest difference is named even when
  // the counts differ too.
  for (size_t k = 0; k < std::min(A.Records.size(), B.Records.size()); ++k)
    if (!(A.Records[k] == B.Records[k]))
      return "record " + std::to_string(k) + ": " + record(A.Records[k]) + " | " + record(B.Records[k]);
  if (A.Records.size() != B.Records.size())
    return "records " + std::to_string(A.Records.size()) + " | " + std::to_string(B.Records.size());
  if (A.Error != B.Error) return "error " + A.Error + " | " + B.Error;
  if (A.LineAligned != B.LineAligned || A.EndLine != B.EndLine)
    return "aligned " + std::to_string(A.LineAligned) + " | " + std::to_string(B.LineAligned) + ", end line " +
           std::to_string(A.EndLine) + " | " + std::to_string(B.EndLine);
  return {};
}

// The reader splits lines without quotes itself and gives libcsv the
// others: over random files the records, their lines and offsets, the
// place reached and any refusal are those of libcsv reading every line.
// Files of few bytes from an alphabet that makes empty fields, trailing
// separators, CR LF and lone CR, blank lines, long fields, a byte-order
// mark and (in half of them) quotes; read whole and in ranges, through
// buffers from one byte up.
TEST(CSVSplit, LinesWithoutQuotesSplitAsLibcsvSplitsThem) {
  const std::string file = TempFile("split");
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  auto next = [&](uint64_t AMod) {
    // A xorshift generator: the fixed seed makes the same files on each run. It must not be 0, as
    // a zero state stays zero for ever.
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed % AMod;
  };
  // Repeated pieces come up more often, the comma three times and the line feed twice. Order
  // matters: pieces with a quote stay at the end, and kQuoteFree moves with any piece added before
  // them.
  static const char* const kPieces[] = {
      "a",  "bc", "7",    " ",  ",",    ";",        "\t",           "|",  ",",    ",",
      "\n", "\n", "\r\n", "\r", "\n\n", "\xC3\xA9", "\xEF\xBB\xBF", "\"", "\"\"", "x\"y"};
  constexpr size_t kQuoteFree = 17;  // the pieces before it hold no quote
  // 0 takes the reader's own buffer size. The small sizes let a buffer end fall between CR and LF,
  // inside a doubled quote or within a multi-byte character.
  const size_t buffers[] = {0, 1, 2, 3, 5, 8, 13, 64};
  int checked = 0;
  for (int round = 0; round < 400; ++round) {
    const bool quotes = round % 2 == 1;
    std::string text;
    const size_t pieces = 1 + next(60);
    for (size_t k = 0; k < pieces; ++k) {
      // Runs of up to 300 characters outgrow the small buffers, the largest of which is 64, so one
      // field lasts over several fills.
      if (next(40) == 0) text += std::string(1 + next(300), 'L');
      text += kPieces[next(quotes ? std::size(kPieces) : kQuoteFree)];
    }
    WriteFile(file, text);
    const char sep = cCSVSeparators[next(4)];
    const char brk = next(4) == 0 ? '\r' : '\n';
    // Whole, or a range from a line start (as a part reader takes it).
    int64_t from = 0, to = -1, line = 1;
    if (next(3) == 0) {
      // Takes the first break at or after a random place and starts the range just behind it, or
      // at 0 when none follows. The text has at least one piece, so its size is a valid divisor.
      // The end may lie past the end of the file.
      const size_t at = text.find(brk, next(text.size()));
      from = at == std::string::npos ? 0 : static_cast<int64_t>(at) + 1;
      to = from + static_cast<int64_t>(next(text.size() + 1));
      line = 0;
    }
    const size_t buffer = buffers[next(std::size(buffers))];
    // The two calls differ in one flag alone: false gives all lines to libcsv, true lets the
    // reader split the plain ones. A difference therefore comes from the splitting.
    const TCSVTrace alone = CSVTraceRecords(file, sep, brk, from, to, line, false, buffer);
    const TCSVTrace split = CSVTraceRecords(file, sep, brk, from, to, line, true, buffer);
    ASSERT_EQ(TraceDifference(split, alone), "")
        << "round " << round << " separator " << static_cast<int>(sep) << " break " << static_cast<int>(brk) << " from "
        << from << " to " << to << " buffer " << buffer;
    checked += static_cast<int>(alone.Records.size());
  }
  // Two empty traces agree as well, so this makes sure that records were compared at all.
  EXPECT_GT(checked, 0);
  std::remove(file.c_str());
}

// The same over a larger file with a few quoted lines among many plain
// ones, in the reader's own buffer and in small ones: a quoted line (one
// holding a line break too) hands over to libcsv and back.
TEST(CSVSplit, QuotedLinesAmongPlainOnes) {
  const std::string file = TempFile("split_mixed");
  std::string text = "\xEF\xBB\xBFwhen,code,n\r\n";
  for (int i = 0; i < 3000; ++i) {
    text += "2021-05-0" + std::to_string(1 + i % 9) + " 10:0" + std::to_string(i % 10) + ",P" + std::to_string(i);
    // Every 97th row ends in a quoted field with a comma, doubled quotes and a line break; of the
    // others every 13th ends in an empty field and the rest in a number.
    text += i % 97 == 0 ? ",\"q,\"\"uoted\"\"\n,line\"" : i % 13 == 0 ? "," : "," + std::to_string(i * 7);
    text += i % 5 == 0 ? "\r\n" : "\n";
    if (i % 211 == 0) text += "\n\r\n";
  }
  WriteFile(file, text);
  for (size_t buffer : {size_t{0}, size_t{7}, size_t{100}, size_t{4096}}) {
    // Starts at byte 3, behind the byte-order mark.
    const TCSVTrace alone = CSVTraceRecords(file, ',', '\n', 3, -1, 1, false, buffer);
    const TCSVTrace split = CSVTraceRecords(file, ',', '\n', 3, -1, 1, true, buffer);
    // Checked on its own, as both readings could stop at the same refusal and still agree.
    EXPECT_TRUE(alone.Error.empty()) << alone.Error;
    // The header and 3000 rows; the blank lines put in after every 211th row give no records.
    EXPECT_EQ(alone.Records.size(), 3001u);
    EXPECT_FALSE(alone.LineAligned);
    EXPECT_EQ(TraceDifference(split, alone), "") << "buffer " << buffer;
  }
  std::remove(file.c_str());
}
