// The HTML, XML and dBASE filters over a cube's rows, checked by outside
// readers: xmllint and tidy for well-formedness, LibreOffice for what a
// spreadsheet reads, and the component set's own XML reader for the values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "cube/pvxcubefields.h"
#include "export/filters/pvxexportdbf.h"
#include "export/filters/pvxexporthtml.h"
#include "export/filters/pvxexportrows.h"
#include "export/filters/pvxexportxml.h"
#include "foundation/pvxxml.h"
#include "rtl/dateutils.h"
#include "rtl/sysutils.h"
#include "support_exportcube.h"
#include "tests/pv_readers.h"

using namespace exporttest;

namespace {

// The tests address these columns by position, so keep the order: 1 is "#count", 4 the date, 5 the
// double, 8 the last text. "#count" is no valid XML name, and the two order_date names share their
// first ten characters, which is all a dBASE field name can hold.
const std::vector<TColDef> kCols = {
    {"Name", pvdt_String, "Customer name"},
    {"#count", pvdt_Integer, ""},
    {"Qty", pvdt_SmallInteger, ""},
    {"Flag", pvdt_Boolean, ""},
    {"Day", pvdt_Date, ""},
    {"Price", pvdt_Double, ""},
    {"Small", pvdt_Byte, ""},
    {"order_date_shipped", pvdt_LargeInteger, ""},
    {"order_date_received", pvdt_String, ""},
};

// The first record has a value in each column, the second lacks its "#count", and the third is
// null from Qty to Small, so that nulls of several types reach the filters. The values stand in
// the order of kCols.
std::vector<std::vector<Variant>> Rows() {
  // The accented name is written in pieces because a hex escape takes in all hex digits that
  // follow it: "\xAF" directly followed by "c" would be read as one longer escape.
  return {
      {Variant("A&B <x> \"q\""), Variant(42), Variant(static_cast<short>(-7)), Variant(true),
       Variant::FromDate(EncodeDate(2026, 3, 5)), Variant(1234.5), Variant(static_cast<unsigned char>(200)),
       Variant(static_cast<long long>(9000000000LL)), Variant("first")},
      {Variant("\xC3\x9Cn\xC3\xAF"
               "c\xC3\xB6"
               "d\xC3\xA9"),
       Variant(), Variant(static_cast<short>(12)), Variant(false), Variant::FromDate(EncodeDate(2024, 2, 29)),
       Variant(0.1), Variant(static_cast<unsigned char>(1)), Variant(static_cast<long long>(-5)), Variant("second")},
      {Variant("plain"), Variant(3), Variant(), Variant(), Variant(), Variant(), Variant(),
       Variant(static_cast<long long>(0)), Variant("")},
  };
}

// Fills a fresh cube for each test, as the test framework builds a new fixture object each time,
// so a test may change its cube or directory without touching the others.
class ExportFiles : public ::testing::Test {
protected:
  void SetUp() override { FillCube(Cube, kCols, Rows()); }

  // Works for any filter class that has these setters. A failed export is recorded with EXPECT
  // because ASSERT cannot be used in a function that returns a value; the caller still gets the
  // path and goes on.
  template <class F>
  std::string Export(F& AFilter, const std::string& AName) {
    AFilter.SetCube(&Cube);
    AFilter.SetShowDialog(false);
    AFilter.SetFileName(Dir.File(AName));
    EXPECT_TRUE(AFilter.PerformExport());
    return Dir.File(AName);
  }

  TpvxCube Cube;
  TTempDir Dir;
};

// ------------------------------------------------------------------ dBASE

uint32_t LE(const std::string& S, size_t At, int Bytes) {
  // The lowest byte comes first: the bytes 41 01 give 0x41 + (0x01 << 8) = 65 + 256 = 321. The
  // cast to uint8_t must come before the widening, or a byte from 0x80 up would be sign-extended
  // where char is signed and set the higher bits. Bytes may be at most 4, the width of the result.
  uint32_t v = 0;
  for (int i = 0; i < Bytes; ++i)
    v |= static_cast<uint32_t>(static_cast<uint8_t>(S[At + static_cast<size_t>(i)])) << (8 * i);
  return v;
}

// Checks the file byte by byte: a 32-byte header, 32 bytes for each field, the 0x0D that ends
// them, the records, and a closing 0x1A.
TEST_F(ExportFiles, DbfLayoutHeaderAndValues) {
  TpvxDBFExport dbf(TpvxCustomExportFilter::TNoRegister{});
  const std::string file = Export(dbf, "t.dbf");
  // The creation stamp of the run decides the date bytes; fix it afterwards
  // by exporting with a known time through the stream path as well.
  const std::string b = ReadAll(file);
  const size_t n = kCols.size();
  // Stops here if the file is too short, as the header checks below index b directly, up to byte
  // 32 * n + 32.
  ASSERT_GE(b.size(), 32 * n + 34);
  EXPECT_EQ(b[0], 3);
  uint16_t y, m, d;
  // The expected date is taken from the filter's own stamp and not from the clock, so the check
  // doesn't depend on the day it runs.
  DecodeDate(dbf.CreationTime(), y, m, d);
  // The year is held in one byte as an offset from 1900, so 2026 is stored as 126.
  EXPECT_EQ(static_cast<uint8_t>(b[1]), y - 1900);
  EXPECT_EQ(static_cast<uint8_t>(b[2]), m);
  EXPECT_EQ(static_cast<uint8_t>(b[3]), d);
  EXPECT_EQ(LE(b, 4, 4), 3u);
  EXPECT_EQ(LE(b, 8, 2), 32 * n + 33);
  // The leading 1 is the deletion mark in front of the fields; the rest are the field widths in
  // column order. The sum is 576, which makes the whole file 321 + 3 * 576 + 1 = 2050 bytes.
  const uint32_t recSize = 1 + 254 + 11 + 6 + 1 + 8 + 18 + 3 + 20 + 254;
  EXPECT_EQ(LE(b, 10, 2), recSize);
  EXPECT_EQ(b.size(), 32 * n + 33 + 3 * recSize + 1);
  EXPECT_EQ(b.back(), '\x1A');
  EXPECT_EQ(b[32 * n + 32], '\x0D');

  // Address is the field's offset within a record. It starts at 1, after the deletion mark, and
  // grows by the widths: 1 + 254 = 255, 255 + 11 = 266, and so on.
  struct TDesc {
    std::string Name;
    char Type;
    uint32_t Address, Len, Dec;
  };
  // A new column in kCols needs an entry here and a width in recSize. The last name would be cut
  // to ORDER_DATE like the one before it, so it is shortened to eight characters and gets "_1",
  // which keeps it within ten.
  const TDesc want[] = {{"NAME", 'C', 1, 254, 0},  {"SYSFIELD_C", 'N', 255, 11, 0}, {"QTY", 'N', 266, 6, 0},
                        {"FLAG", 'L', 272, 1, 0},  {"DAY", 'D', 273, 8, 0},         {"PRICE", 'N', 281, 18, 8},
                        {"SMALL", 'N', 299, 3, 0}, {"ORDER_DATE", 'N', 302, 20, 0}, {"ORDER_DA_1", 'C', 322, 254, 0}};
  for (size_t i = 0; i < n; ++i) {
    // The descriptors follow the 32-byte file header, so field i starts at 32 + 32 * i.
    const size_t at = 32 + 32 * i;
    SCOPED_TRACE(want[i].Name);
    // strnlen stops at ten bytes, so a name that fills them, such as ORDER_DATE, is read without
    // counting on a terminator. For the second field the table's name serves just as a label; the
    // file is expected to hold "#COUNT".
    EXPECT_EQ(std::string(b.c_str() + at, strnlen(b.c_str() + at, 10)),
              want[i].Name == "SYSFIELD_C" ? "#COUNT" : want[i].Name);
    EXPECT_EQ(b[at + 11], want[i].Type);
    EXPECT_EQ(LE(b, at + 12, 4), want[i].Address);
    EXPECT_EQ(static_cast<uint8_t>(b[at + 16]), want[i].Len);
    EXPECT_EQ(static_cast<uint8_t>(b[at + 17]), want[i].Dec);
    EXPECT_EQ(b[at + 23], 1);
  }

  const size_t rec0 = 32 * n + 33;
  // addr is the Address of the descriptor, so it already counts the deletion mark. The date of
  // record 1 starts at 321 + 576 + 273 = 1170.
  auto field = [&](int r, size_t addr, size_t len) {
    return b.substr(rec0 + static_cast<size_t>(r) * recSize + addr, len);
  };
  // A blank in the first byte marks the record as not deleted.
  EXPECT_EQ(b[rec0], ' ');
  // Text stands at the left and is padded with blanks: 11 characters and 243 blanks fill the 254.
  // Numbers stand at the right.
  EXPECT_EQ(field(0, 1, 254), std::string("A&B <x> \"q\"") + std::string(243, ' '));
  EXPECT_EQ(field(0, 255, 11), "         42");
  // A null number is written as blanks, which keeps it apart from a zero; a null logical value is
  // likewise a blank and not "F".
  EXPECT_EQ(field(1, 255, 11), std::string(11, ' '));
  EXPECT_EQ(field(0, 266, 6), "    -7");
  EXPECT_EQ(field(0, 272, 1), "T");
  EXPECT_EQ(field(1, 272, 1), "F");
  EXPECT_EQ(field(2, 272, 1), " ");
  EXPECT_EQ(field(0, 273, 8), "20260305");
  EXPECT_EQ(field(1, 273, 8), "20240229");
  // The width of 18 includes the point and the eight decimals, so nine places are left for the
  // sign and the whole part.
  EXPECT_EQ(field(0, 281, 18), "     1234.50000000");
  EXPECT_EQ(field(1, 281, 18), "        0.10000000");
  EXPECT_EQ(field(0, 299, 3), "200");
  EXPECT_EQ(field(0, 302, 20), std::string(10, ' ') + "9000000000");
}

// Uses its own cube, whose values don't fit the default widths of the number fields and whose text
// is one byte too long for a text field.
TEST_F(ExportFiles, DbfNumberFieldsGrowAndTextIsCutAtACharacter) {
  TpvxCube cube;
  std::string longText;
  for (int i = 0; i < 127; ++i) longText += "\xC3\xA9";  // 254 bytes
  longText = "x" + longText;                             // the 254th byte would split a character
  // The least 32-bit integer is spelled -2147483647 - 1 because 2147483648 by itself doesn't fit
  // an int. With its sign it takes 11 characters, just the default width of an integer field.
  FillCube(cube, {{"Big", pvdt_Double, ""}, {"T", pvdt_String, ""}, {"N", pvdt_Integer, ""}},
           {{Variant(123456789012.125), Variant(longText), Variant(int32_t(-2147483647 - 1))},
            {Variant(-0.30000000000000004), Variant("ok"), Variant(7)}});
  TpvxDBFExport dbf(TpvxCustomExportFilter::TNoRegister{});
  const std::string b = ExportCubeBytes(dbf, &cube);
  ASSERT_FALSE(b.empty());
  // The number fields are as wide and have as many decimals as their
  // values need, at least the type's 18 and 8 (and 11 and 0).
  const size_t big = 12 + 1 + 17, n = 11;
  // The width joins the needs of both records: 12 digits before the point from the first, the
  // point, and 17 decimals from the second, 30 in all. Neither value alone needs that much.
  EXPECT_EQ(static_cast<uint8_t>(b[32 + 16]), big);
  EXPECT_EQ(static_cast<uint8_t>(b[32 + 17]), 17);
  // The third descriptor starts at 32 + 2 * 32 = 96.
  EXPECT_EQ(static_cast<uint8_t>(b[96 + 16]), n);
  EXPECT_EQ(static_cast<uint8_t>(b[96 + 17]), 0);
  // The records start after the file header, three descriptors and the end mark, at 129. A record
  // takes 1 + 30 + 254 + 11 = 296 bytes.
  const size_t rec0 = 32 * 4 + 1, recSize = 1 + big + 254 + n;
  EXPECT_EQ(b.substr(rec0 + 1, big), "123456789012.12500000000000000");
  EXPECT_EQ(b.substr(rec0 + recSize + 1, big), "          -0.30000000000000004");
  EXPECT_EQ(b.substr(rec0 + 1 + big + 254, n), "-2147483648");
  EXPECT_EQ(b.substr(rec0 + recSize + 1 + big + 254, n), "          7");
  const std::string t = b.substr(rec0 + 1 + big, 254);
  EXPECT_EQ(t.substr(0, 253), longText.substr(0, 253));
  // After the "x" the two-byte characters start at odd offsets, so the last one begins at offset
  // 253 and would need 254 as well. It is dropped whole and its place filled with a blank, which
  // keeps the field valid UTF-8.
  EXPECT_EQ(t[253], ' ');
}

// Reads the file back through LibreOffice as CSV rows, which shows that another program finds the
// same fields and values, and not just that the bytes match the layout above.
TEST_F(ExportFiles, DbfReadsInLibreOffice) {
  PV_SKIP_WITHOUT_READER(HaveTool("soffice"), "LibreOffice");
  TpvxDBFExport dbf(TpvxCustomExportFilter::TNoRegister{});
  const std::string file = Export(dbf, "sales.dbf");
  std::string log;
  auto rows = CalcRows(file, "dBase:UTF8", &log);
  // One header row and three records. The check must stop the test, as the lines below index the
  // rows directly.
  ASSERT_EQ(rows.size(), 4u) << log;
  // The header row carries name, type and length.
  ASSERT_GE(rows[0].size(), kCols.size());
  EXPECT_EQ(rows[0][0], "NAME,C,254");
  EXPECT_EQ(rows[0][1], "#COUNT,N,11,0");
  EXPECT_EQ(rows[0][4], "DAY,D");
  EXPECT_EQ(rows[0][5], "PRICE,N,18,8");
  EXPECT_EQ(rows[0][8], "ORDER_DA_1,C,254");
  EXPECT_EQ(rows[1][0], "A&B <x> \"q\"");
  EXPECT_EQ(rows[2][0],
            "\xC3\x9Cn\xC3\xAF"
            "c\xC3\xB6"
            "d\xC3\xA9");
  EXPECT_EQ(rows[1][1], "42");
  // The null number comes back as an empty cell, not as 0.
  EXPECT_EQ(rows[2][1], "");
  EXPECT_EQ(rows[1][2], "-7");
  EXPECT_EQ(rows[1][3], "TRUE");
  EXPECT_EQ(rows[2][3], "FALSE");
  // Compared as numbers, so the count of decimals in the cell's text doesn't matter.
  EXPECT_NEAR(std::stod(rows[1][5]), 1234.5, 1e-9);
  EXPECT_NEAR(std::stod(rows[2][5]), 0.1, 1e-12);
  EXPECT_EQ(rows[1][7], "9000000000");
  EXPECT_EQ(rows[1][8], "first");
  // A date reads back as that day (Calc shows it in its own short form).
  EXPECT_EQ(rows[1][4], "03/05/26");
  EXPECT_EQ(rows[2][4], "02/29/24");
}

// ------------------------------------------------------------------ XML

struct TXmlRow {
  std::map<std::string, std::string> Values;
};

// Gives an empty text for a well-formed file, else the tool's messages. A failure without messages
// gets a text of its own, so that it can't be taken for success. The path goes between single
// quotes and so must not hold one.
std::string Xmllint(const std::string& AFile, const std::string& AArgs = "") {
  std::string out;
  const int rc = exporttest::Run("xmllint --noout " + AArgs + " '" + AFile + "'", out);
  return rc == 0 ? std::string() : out.empty() ? "xmllint failed" : out;
}

// Puts the three formats through the same checks: each branch finds the field list and gathers the
// records in its own way, and the value checks after them are shared.
TEST_F(ExportFiles, XmlSchemasAreWellFormedAndReadBack) {
  PV_SKIP_WITHOUT_READER(HaveTool("xmllint"), "xmllint");
  for (TpvxXMLFormat fmt : {xfRowset, xfDataset, xfDataPacket}) {
    SCOPED_TRACE(XMLFormatStr[fmt]);
    TpvxXMLExport xml(TpvxCustomExportFilter::TNoRegister{});
    xml.SetXMLFormat(fmt);
    const std::string file = Export(xml, std::string("t") + XMLFormatStr[fmt] + ".xml");
    EXPECT_EQ(Xmllint(file), "");
    const std::string text = ReadAll(file);
    // rfind with position 0 tests just the start of the text, so this is a check for a prefix.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\r\n<", 0), 0u);
    // The line break of the header ends at offset 56, so a search from 60 starts beyond it and
    // finds any later one.
    EXPECT_EQ(text.find('\n', 60), std::string::npos) << "one line after the header";

    TpvxXMLDocument doc;
    TStringStream in(text);
    doc.LoadFromStream(&in);
    TpvxXMLItem* root = doc.Root();
    // These point into the tree of doc, so doc has to stay alive until the last value is looked
    // up.
    std::vector<TpvxXMLItem*> rows;
    if (fmt == xfRowset) {
      EXPECT_EQ(root->Name(), "xml");
      // The first child of the root is the schema, whose first child lists the fields; the records
      // are under the root's second child.
      TpvxXMLItem* type = root->GetItems(0)->GetItems(0);
      ASSERT_EQ(type->GetCount(), static_cast<int>(kCols.size()));
      EXPECT_EQ(type->GetItems(1)->GetProp("name"), "sysfield_count");
      // The numbers start at 1, so the field at index 1 has number 2.
      EXPECT_EQ(type->GetItems(1)->GetProp("rs:number"), "2");
      TpvxXMLItem* data = root->GetItems(1);
      for (int i = 0; i < data->GetCount(); ++i) rows.push_back(data->GetItems(i));
    } else if (fmt == xfDataPacket) {
      TpvxXMLItem* fields = root->GetItems(0)->GetItems(0);
      ASSERT_EQ(fields->GetCount(), static_cast<int>(kCols.size()));
      EXPECT_EQ(fields->GetItems(1)->GetProp("attrname"), "sysfield_count");
      EXPECT_EQ(fields->GetItems(5)->GetProp("fieldtype"), "r8");
      EXPECT_FALSE(fields->GetItems(6)->PropExists("fieldtype"));  // a byte field: the name only
      TpvxXMLItem* data = root->GetItems(1);
      for (int i = 0; i < data->GetCount(); ++i) rows.push_back(data->GetItems(i));
    } else {
      EXPECT_EQ(root->Name(), "Cube");
      // Steps down seven levels through the nested schema elements to the list that has one entry
      // per column.
      TpvxXMLItem* seq =
          root->GetItems(0)->GetItems(0)->GetItems(0)->GetItems(0)->GetItems(0)->GetItems(0)->GetItems(0);
      ASSERT_EQ(seq->GetCount(), static_cast<int>(kCols.size()));
      EXPECT_EQ(seq->GetItems(6)->GetProp("type"), "xs:unsignedByte");
      EXPECT_EQ(seq->GetItems(5)->GetProp("type"), "xs:double");
      EXPECT_EQ(seq->GetItems(1)->GetProp("name"), "sysfield_count");
      // Here the records are children of the root, next to the schema, so the loop starts after
      // item 0.
      for (int i = 1; i < root->GetCount(); ++i) rows.push_back(root->GetItems(i));
    }
    ASSERT_EQ(rows.size(), 3u);
    // Gives whether the value is present and its text, which tells a null, left out of the file,
    // from an empty text. The dataset holds values as child elements whose text has to be
    // unescaped here; the other two formats hold them as attributes of the row.
    auto value = [&](int r, const std::string& name) -> std::pair<bool, std::string> {
      TpvxXMLItem* row = rows[static_cast<size_t>(r)];
      if (fmt != xfDataset) return {row->PropExists(name), row->GetProp(name)};
      const int i = row->Find(name);
      if (i < 0) return {false, {}};
      return {true, pvXMLToStr(row->GetItems(i)->Value())};
    };
    EXPECT_EQ(value(0, "Name").second, "A&B <x> \"q\"");
    EXPECT_EQ(value(1, "Name").second,
              "\xC3\x9Cn\xC3\xAF"
              "c\xC3\xB6"
              "d\xC3\xA9");
    EXPECT_EQ(value(0, "sysfield_count").second, "42");
    EXPECT_FALSE(value(1, "sysfield_count").first) << "a null value is left out";
    EXPECT_EQ(value(0, "Price").second, "1234.5");
    EXPECT_EQ(value(1, "Price").second, "0.1");
    EXPECT_EQ(value(0, "order_date_shipped").second, "9000000000");
    if (fmt == xfDataset) {
      EXPECT_EQ(value(0, "Day").second, "2026-03-05T00:00:00.0000000");
    }
  }
}

// A character not allowed in a name becomes _xHHHH_ with its hex code, so a space gives _x0020_. A
// leading digit is escaped too, though digits are fine further on. An underscore that already
// starts such a sequence is itself escaped, or "_x0041_" would later be read as "A". Blanks at the
// ends are cut, and an empty name becomes "_".
TEST(ExportXmlNames, FieldNamesBecomeValidXmlNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"#count", "sysfield_count"},   {"  Amount \t", "Amount"},      {"Order Date", "Order_x0020_Date"},
      {"1st", "_x0031_st"},           {"a:b", "a_x003A_b"},           {"_x0041_", "_x005F_x0041_"},
      {"xmlns", "_x0078_mlns"},       {"Pr\xC3\xAAt", "Pr\xC3\xAAt"}, {"", "_"},
      {"a<b&c", "a_x003C_b_x0026_c"},
  };
  for (const auto& c : cases) EXPECT_EQ(TpvxXMLExport::FieldNameToXMLName(c.first), c.second) << c.first;
}

TEST_F(ExportFiles, XmlRowsetMatchesTheDocumentModel) {
  // The streamed rowset gives the bytes the XML document model would write
  // for the same tree.
  TpvxCube cube;
  // The three records have both values, just the first, and just the second, so that a null is
  // left out at either place.
  FillCube(cube, {{"City", pvdt_String, ""}, {"Qty", pvdt_Integer, ""}},
           {{Variant("Oslo"), Variant(3)}, {Variant("Bergen"), Variant()}, {Variant(), Variant(7)}});
  TpvxXMLExport xml(TpvxCustomExportFilter::TNoRegister{});
  xml.SetXMLFormat(xfRowset);
  TMemoryStream ms;
  xml.SetCube(&cube);
  xml.SetShowDialog(false);
  // Exports into memory instead of a file, so the bytes can be compared directly.
  xml.SetStream(&ms);
  ASSERT_TRUE(xml.PerformExport());
  std::string got(reinterpret_cast<const char*>(ms.Memory()), static_cast<size_t>(ms.Size()));

  TpvxXMLDocument doc;
  // The tree is built in the order the filter writes it. The comparison is byte for byte, so the
  // order of the properties counts as much as their values.
  TpvxXMLItem* root = doc.Root();
  root->SetName("xml");
  root->SetProp("xmlns:s", "uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882");
  root->SetProp("xmlns:dt", "uuid:C2F41010-65B3-11d1-A29F-00AA00C14882");
  root->SetProp("xmlns:rs", "urn:schemas-microsoft-com:rowset");
  root->SetProp("xmlns:z", "#RowsetSchema");
  TpvxXMLItem* schema = root->Add("s:Schema");
  schema->SetProp("id", "RowsetSchema");
  TpvxXMLItem* type = schema->Add("s:ElementType");
  type->SetProp("name", "row");
  type->SetProp("content", "eltOnly");
  type->SetProp("rs:updatable", "true");
  const char* names[] = {"City", "Qty"};
  for (int i = 0; i < 2; ++i) {
    TpvxXMLItem* a = type->Add("s:AttributeType");
    a->SetProp("name", names[i]);
    a->SetIntProp("rs:number", i + 1);
    a->SetProp("rs:nullable", "true");
    a->SetProp("rs:maydefer", "true");
    a->SetProp("rs:writeunknown", "true");
    a->SetProp("rs:basetable", "cube");
    a->SetProp("rs:basecolumn", names[i]);
    TpvxXMLItem* dt = a->Add("s:datatype");
    // Both fields are declared as strings of the same length, the integer Qty included.
    dt->SetProp("dt:type", "string");
    dt->SetProp("dt:maxLength", "1024");
  }
  schema->Add("s:extends")->SetProp("type", "rs:rowbase");
  TpvxXMLItem* data = root->Add("rs:data");
  TpvxXMLItem* r0 = data->Add("z:row");
  r0->SetProp("City", "Oslo");
  r0->SetProp("Qty", "3");
  data->Add("z:row")->SetProp("City", "Bergen");
  data->Add("z:row")->SetProp("Qty", "7");
  TMemoryStream want;
  doc.SaveToStream(&want);
  // Compares the full contents, which also covers the XML header, the escaping and the line ends.
  EXPECT_EQ(got, std::string(reinterpret_cast<const char*>(want.Memory()), static_cast<size_t>(want.Size())));
}

// A new filter starts in this format, so setting just a cube must make the export fail. The
// fixture's Export isn't used because it expects success.
TEST_F(ExportFiles, XmlForAnalysisWithoutASliceIsRefused) {
  TpvxXMLExport xml(TpvxCustomExportFilter::TNoRegister{});
  EXPECT_EQ(xml.XMLFormat(), xfXMLA);
  xml.SetCube(&Cube);
  xml.SetShowDialog(false);
  xml.SetFileName(Dir.File("a.xml"));
  EXPECT_FALSE(xml.PerformExport());
  // The refusal has to come before the file is created, so that no empty file stays behind.
  EXPECT_TRUE(Dir.List().empty());
}

TEST(ExportXmlValues, DoublesReadBackAsThemselvesAndDatesTheirForm) {
  const TFormatSettings saved = FormatSettings();
  // A decimal comma is set on purpose: the XML texts must have a point whatever the user's
  // settings say.
  FormatSettings().DecimalSeparator = ',';
  const struct {
    Variant Value;
    const char* Text;
  } numbers[] = {
      {Variant(0.1), "0.1"},
      {Variant(1.0 / 3.0), "0.3333333333333333"},
      {Variant(12419.77), "12419.77"},  // not through single precision
      {Variant(1.5e-7), "1.5E-7"},
      {Variant(3 * 27181.44), "81544.31999999999"},
      {Variant(1234567890123456.0), "1234567890123456"},
      {Variant(9007199254740992.0), "9007199254740992"},
      {Variant(1e20), "1E20"},
      {Variant(-0.0), "0"},
      {Variant(0.1f), "0.1"},  // the single's own digits
  };
  // A number is written with the fewest digits that read back as the same double. 3 * 27181.44
  // isn't the double nearest to 81544.32, so it needs all its digits, while 0.1 needs one. Large
  // and small magnitudes get an exponent without a plus sign, and minus zero loses its sign.
  for (const auto& n : numbers) EXPECT_EQ(TpvxXMLExport::VarToValidXml(n.Value), n.Text);
  EXPECT_EQ(TpvxXMLExport::VarToValidXml(Variant(std::nan(""))), "NaN");
  EXPECT_EQ(TpvxXMLExport::VarToValidXml(Variant(-HUGE_VAL)), "-INF");
  // The time is a fraction of a day: 14:03:09.123 is 50589.123 seconds, about 0.5855 of 86400. The
  // text has seven decimals for the seconds.
  EXPECT_EQ(
      TpvxXMLExport::VarToValidXml(Variant::FromDate(EncodeDate(2013, 5, 17) + (14 * 3600 + 3 * 60 + 9.123) / 86400.0)),
      "2013-05-17T14:03:09.1230000");
  // Must come before the settings are put back; it shows that the conversions left the user's
  // separator as it was.
  EXPECT_EQ(FormatSettings().DecimalSeparator, ',');
  FormatSettings() = saved;
  EXPECT_EQ(TpvxXMLExport::VarTypeToXSD(TpvxXMLExport::DataTypeToVarType(pvdt_Byte)), "unsignedByte");
  EXPECT_EQ(TpvxXMLExport::VarTypeToXSD(TpvxXMLExport::DataTypeToVarType(pvdt_String)), "string");
  EXPECT_EQ(TpvxXMLExport::VarTypeToXSD(TpvxXMLExport::DataTypeToVarType(pvdt_Currency)), "decimal");
  // A type number that has no mapping falls back to anyType.
  EXPECT_EQ(TpvxXMLExport::VarTypeToXSD(999), "anyType");
}

// ------------------------------------------------------------------ HTML

TEST_F(ExportFiles, HtmlPassesTheCheckersAndReadsInLibreOffice) {
  for (TpvxHTMLFormat fmt : {hfHTML, hfExcel}) {
    SCOPED_TRACE(fmt == hfHTML ? "plain" : "spreadsheet");
    TpvxHTMLExport html(TpvxCustomExportFilter::TNoRegister{});
    html.SetHTMLFormat(fmt);
    TpvxSliceGridStyles styles;
    TpvxFont f;
    f.SetName("DejaVu Sans");
    f.SetSize(10);
    // Two decorations are set together because CSS needs them in one text-decoration property; two
    // separate ones would override each other.
    f.SetStyle(fsBold | fsUnderline | fsStrikeOut);
    styles.GetStyle(gsHeaderCells)->SetFont(f);
    html.SetStyles(&styles);
    const std::string file = Export(html, fmt == hfHTML ? "plain.html" : "sheet.html");
    const std::string text = ReadAll(file);
    if (fmt == hfHTML) {
      EXPECT_EQ(text.rfind("<HTML>\r\n", 0), 0u);
    } else {
      EXPECT_EQ(text.rfind("<html xmlns:o=", 0), 0u);
      EXPECT_EQ(text.find("<HTML>"), std::string::npos);
    }
    EXPECT_EQ(text.substr(text.size() - 9), "</HTML>\r\n");
    // The size is given in points and written in pixels at 96 to the inch: 10 * 96 / 72 = 13.33,
    // rounded to 13.
    EXPECT_NE(text.find(" font-family: \"DejaVu Sans\";\r\n font-size: 13px;\r\n font-weight: bold; font-style: normal;"
                        " text-decoration: underline line-through;"),
              std::string::npos);
    EXPECT_NE(text.find("A&amp;B &lt;x&gt; &quot;q&quot;"), std::string::npos);
    {
      // A date of a cube row is its caption, in both flavours.
      TpvxExportCubeRows rows(&html);
      // Takes the expected captions from the rows helper, which needs the cube that Export has set
      // on the filter. The third record is left out because its date is null.
      for (int32_t r = 0; r < 2; ++r) {
        const std::string caption = rows.Caption(4, rows.ValueIndex(r, 4));
        EXPECT_NE(text.find("<TD class=\"gs5\" NOWRAP align=right>" + caption + "</TD>"), std::string::npos) << caption;
      }
    }
    // The header shows the column's caption, not its field name "Name".
    EXPECT_NE(text.find("<TD class=\"gs2\" align=center>Customer name</TD>"), std::string::npos);
    if (fmt == hfExcel) {
      EXPECT_NE(text.find(">1234,5</TD>"), std::string::npos);
      EXPECT_NE(text.find(".gs2 {\r\n  background: #"), std::string::npos);
      // Cuts out the one rule up to its closing brace, so that a number format in another rule
      // doesn't matter.
      const size_t gs5 = text.find(".gs5 {");
      EXPECT_EQ(text.substr(gs5, text.find('}', gs5) - gs5).find("mso-number-format"), std::string::npos);
    }
    // Each reader is optional by itself: if one is missing, its check is passed over and the
    // others still run.
    if (pvtest::ReaderPresent(HaveTool("xmllint"), "xmllint")) {
      EXPECT_EQ(Xmllint(file, "--html"), "");
    }
    if (pvtest::ReaderPresent(HaveTool("tidy"), "tidy")) {
      std::string out;
      // 0: clean, 1: warnings (the table attributes of older HTML); 2: errors.
      EXPECT_LT(exporttest::Run("tidy -q -e -utf8 '" + file + "'", out), 2) << out;
    }
    // Goes on to the next format instead of ending the test, which would leave the second one
    // unchecked.
    if (!pvtest::ReaderPresent(HaveTool("soffice"), "LibreOffice")) continue;
    std::string log;
    auto rows = CalcRows(file, "HTML (StarCalc)", &log);
    // Calc puts the caption above the first header cell, in the same cell.
    ASSERT_GE(rows.size(), 4u) << log;
    size_t h = 0;
    // The header cell may have the caption in front of its own text, so just the end of the cell
    // is compared.
    auto endsWith = [](const std::string& s, const std::string& e) {
      return s.size() >= e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0;
    };
    while (h < rows.size() && (rows[h].empty() || !endsWith(rows[h][0], "Customer name"))) ++h;
    // Also stops the test when no header was found, as h is then rows.size().
    ASSERT_LT(h + 3, rows.size()) << log;
    EXPECT_EQ(rows[h][1], "#count");
    TpvxSourceHolder* holder = Cube.SourceHolder();
    TpvxCommonField* name = Cube.Fields()->GetItem(0);
    for (int r = 0; r < 3; ++r) {
      EXPECT_EQ(rows[h + 1 + static_cast<size_t>(r)][0], r == 2 ? "plain" : holder->GetUniqueValueCaption(r, name));
      // The third record's last value is an empty text, so the last column is compared for the
      // first two.
      if (r < 2) {
        EXPECT_EQ(rows[h + 1 + static_cast<size_t>(r)][8], holder->GetUniqueValueCaption(r, Cube.Fields()->GetItem(8)));
      }
    }
    EXPECT_EQ(rows[h + 1][1], "42");
    EXPECT_EQ(rows[h + 2][1], " ") << "a blank cell holds a no-break space, which Calc reads as a blank";
    EXPECT_EQ(rows[h + 1][7], "9000000000");
  }
}

// A style that sets only the look of its font (bold, italic, underline,
// strike-out) leaves face and size unset; the style sheet names the face
// and size the workbook writers use, never a face "default" at 0px.
TEST_F(ExportFiles, HtmlFontOfAStyleWithOnlyItsLookSetHasAFaceAndSize) {
  // An empty Face and a zero Size or Height mean that the property isn't set on the font at all,
  // which differs from setting it to that value.
  struct TCase {
    const char* Name;
    TFontStyles Style;
    std::string Face;
    int32_t Size, Height;
    std::string WantFace;
    int WantPx;
  };
  // With no size the result is 13 pixels, the same as for 10 points; 12 points give 12 * 96 / 72 =
  // 16. A negative height is a size in pixels, so -16 gives 16 directly.
  const TCase cases[] = {
      {"bold", fsBold, "", 0, 0, "Arial", 13},
      {"italic", fsItalic, "", 0, 0, "Arial", 13},
      {"underline and strike-out", fsUnderline | fsStrikeOut, "", 0, 0, "Arial", 13},
      {"bold with a size", fsBold, "", 12, 0, "Arial", 16},
      {"bold with a pixel height", fsBold, "", 0, -16, "Arial", 16},
      {"bold with a face", fsBold, "DejaVu Serif", 0, 0, "DejaVu Serif", 13},
      {"face and size, no look", 0, "DejaVu Sans", 10, 0, "DejaVu Sans", 13},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.Name);
    TpvxHTMLExport html(TpvxCustomExportFilter::TNoRegister{});
    TpvxSliceGridStyles styles;
    TpvxFont f;
    if (!tc.Face.empty()) f.SetName(tc.Face);
    if (tc.Size != 0) f.SetSize(tc.Size);
    if (tc.Height != 0) f.SetHeight(tc.Height);
    f.SetStyle(tc.Style);
    styles.GetStyle(gsHeaderCells)->SetFont(f);
    html.SetStyles(&styles);
    const std::string text = ReadAll(Export(html, "font.html"));
    const size_t at = text.find(".gs2 {");
    ASSERT_NE(at, std::string::npos);
    const std::string rule = text.substr(at, text.find('}', at) - at);
    EXPECT_NE(rule.find(" font-family: \"" + tc.WantFace + "\";\r\n font-size: " + std::to_string(tc.WantPx) + "px;"),
              std::string::npos)
        << rule;
    EXPECT_EQ(rule.find("default"), std::string::npos) << rule;
    // The leading blank matters: without it "10px" would match too.
    EXPECT_EQ(rule.find(" 0px"), std::string::npos) << rule;
  }
}

// A span of 1 is left out of the tag, and style 0 gives no class. A data cell of nothing but
// blanks and a row without cells get a no-break space, so that the browser still shows them; other
// row content is passed through unchanged, its line break included.
TEST(ExportHtmlCells, CellsAndRows) {
  EXPECT_EQ(TpvxHTMLExport::GetHTMLCell(1, 3, "x", 2, taCenter), "  <TD COLSPAN=3 class=\"gs2\" align=center>x</TD>");
  EXPECT_EQ(TpvxHTMLExport::GetHTMLCell(2, 2, "x", 0, taLeftJustify), "  <TD COLSPAN=2 ROWSPAN=2 align=left>x</TD>");
  EXPECT_EQ(TpvxHTMLExport::GetHTMLDataCell("  ", 5, taRightJustify),
            "  <TD class=\"gs5\" NOWRAP align=right>&nbsp;</TD>");
  EXPECT_EQ(TpvxHTMLExport::GetTR(""), "<TR>\r\n  <TD>&nbsp;</TD>\r\n</TR>\r\n");
  EXPECT_EQ(TpvxHTMLExport::GetTR("\r\nA"), "<TR>\r\n\r\nA\r\n</TR>\r\n");
}

}  // namespace
