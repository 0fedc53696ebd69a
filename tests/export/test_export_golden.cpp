// The bytes each writer gives for a fixed set of sources, pinned by their
// SHA-1: cube rows of texts, numbers, dates and nulls on one and on several
// sheets, a password, pivot tables with merged headers and with repeated
// values (a made-up one and real slices of several layouts), as .xls,
// .ods, .odt and both kinds of HTML. What changes from run to run is
// taken out first: the creation time is fixed, the zip entries' times are
// zeroed, and an encrypted workbook stream is decrypted with its password
// and its random salt and verifier zeroed.
//
// After a deliberate change of a writer's bytes, PV_PRINT_GOLDEN=1 prints
// each case's new hash in the form of the table below.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "biff8_rc4_reader.h"
#include "biff8_reader.h"
#include "export/biff8/biff_file.h"
#include "export/biff8/biff_workbook.h"
#include "export/crypto/pvxcrypto.h"
#include "export/filters/pvxexportbiff.h"
#include "export/filters/pvxexporthtml.h"
#include "export/filters/pvxexportodf.h"
#include "rtl/dateutils.h"
#include "rtl/streams.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "support_exportcube.h"
#include "support_exportpivot.h"
#include "tools/samplegen.h"

using namespace exporttest;

namespace {

// 2026-01-02 03:04:05.
constexpr double kFixedTime = 46024.0 + (3 * 3600 + 4 * 60 + 5) / 86400.0;
constexpr char kPassword[] = "golden";

std::string HexSHA1(const std::string& AData) {
  uint8_t d[20];
  TCryptoHash::Hash("SHA1", d, 20, AData.data(), static_cast<int64_t>(AData.size()));
  static const char* const digits = "0123456789abcdef";
  std::string s;
  for (uint8_t b : d) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

uint32_t Get32(const std::string& S, size_t At) {
  return static_cast<uint8_t>(S[At]) | static_cast<uint8_t>(S[At + 1]) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(S[At + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(S[At + 3])) << 24;
}

uint16_t Get16(const std::string& S, size_t At) {
  return static_cast<uint16_t>(static_cast<uint8_t>(S[At]) | static_cast<uint8_t>(S[At + 1]) << 8);
}

// Zeroes the modification time and date of every local and central header.
std::string WithoutZipTimes(std::string Z) {
  size_t at = 0;
  while (at + 30 <= Z.size() && Get32(Z, at) == 0x04034B50) {
    std::memset(&Z[at + 10], 0, 4);
    at += 30 + Get16(Z, at + 26) + Get16(Z, at + 28) + Get32(Z, at + 18);
  }
  while (at + 46 <= Z.size() && Get32(Z, at) == 0x02014B50) {
    std::memset(&Z[at + 12], 0, 4);
    at += 46 + Get16(Z, at + 28) + Get16(Z, at + 30) + Get16(Z, at + 32);
  }
  return Z;
}

// The sectors (512 bytes, after the header) of the "Workbook" stream of a
// compound file small enough for the header's 109 allocation sectors.
std::vector<uint32_t> WorkbookSectors(const std::string& F, uint32_t& ASize) {
  const auto sector = [](uint32_t ASector) { return 512 + size_t(ASector) * 512; };
  std::vector<uint32_t> fat;
  for (uint32_t k = 0; k < std::min<uint32_t>(Get32(F, 44), 109); ++k)
    for (uint32_t e = 0; e < 128; ++e) fat.push_back(Get32(F, sector(Get32(F, 76 + 4 * k)) + 4 * e));
  for (uint32_t s = Get32(F, 48); s < fat.size(); s = fat[s])
    for (uint32_t e = 0; e < 4; ++e) {
      const size_t d = sector(s) + 128 * e;
      std::u16string name;
      for (uint32_t i = 0; i + 2 < Get16(F, d + 64); i += 2) name += static_cast<char16_t>(Get16(F, d + i));
      if (name != u"Workbook") continue;
      ASize = Get32(F, d + 120);
      std::vector<uint32_t> chain;
      for (uint32_t c = Get32(F, d + 116); c < fat.size(); c = fat[c]) chain.push_back(c);
      return chain;
    }
  return {};
}

// Decrypts the workbook stream of an RC4-encrypted file in place with the
// password and zeroes its random salt and verifier.
std::string DecryptedXls(std::string F, const std::u16string& APassword) {
  uint32_t size = 0;
  const std::vector<uint32_t> chain = WorkbookSectors(F, size);
  std::vector<uint8_t> wb;
  for (uint32_t s : chain) wb.insert(wb.end(), F.begin() + 512 + long(s) * 512, F.begin() + 1024 + long(s) * 512);
  wb.resize(size);
  if (!biffread::Decrypt(wb, APassword)) return F;
  for (const biffread::Rec& r : biffread::Records(wb))
    if (r.id == 0x002F) std::memset(&wb[r.offset + 4 + 6], 0, 48);
  for (size_t i = 0; i < chain.size(); ++i)
    std::memcpy(&F[512 + size_t(chain[i]) * 512], wb.data() + i * 512, std::min<size_t>(512, wb.size() - i * 512));
  return F;
}

// A filter set up for one golden export: no dialog, no progress, the
// fixed creation time, the given styles.
template <class F>
std::string ExportBytes(F& AFilter, TpvxCustomThemeStyles& AStyles) {
  AFilter.SetStyles(&AStyles);
  AFilter.SetShowDialog(false);
  AFilter.SetShowProgress(false);
  AFilter.OnBeginExport = [&AFilter](TObject*) { AFilter.SetCreationTime(kFixedTime); };
  TMemoryStream ms;
  AFilter.SetStream(&ms);
  EXPECT_TRUE(AFilter.PerformExport());
  return std::string(reinterpret_cast<const char*>(ms.Memory()), static_cast<size_t>(ms.Size()));
}

// The sources of the table.
class Golden : public ::testing::Test {
protected:
  void SetUp() override {
    TpvxCustomThemeStyle* h = Styles.GetStyle(gsHeaderCells);
    TpvxFont f = h->Font();
    f.SetStyle(fsBold);
    h->SetFont(f);
    FillCube(
        Typed, kTypedCols,
        {{Variant("Ann & Bob"), Variant(3), Variant(2.5), Variant::FromDate(EncodeDate(2024, 2, 29)), Variant(true)},
         {Variant("  spaced <b>"), Variant(-7), Variant(1234567.125), Variant::FromDate(EncodeDate(1999, 12, 31)),
          Variant(false)},
         {Variant(), Variant(), Variant(), Variant(), Variant()},
         {Variant("Ünïcödé €"), Variant(0), Variant(1e-7), Variant(), Variant(true)},
         {Variant("Ann & Bob"), Variant(42), Variant(), Variant::FromDate(EncodeDate(2024, 2, 29)), Variant()}},
        "Golden rows");
    TMemoryStream bytes;
    pvsample::SaveOrders(&bytes, 600, TCompressionLevel::clNone);
    bytes.SetPosition(0);
    ASSERT_TRUE(Orders.LoadFromStream(&bytes)) << Orders.LastError();
  }

  // A slice of the orders: rows Category > Product, columns Region, two
  // measures; AMeasuresOnRows puts the measures first on the rows.
  void Layout(TpvxSlice& ASlice, bool AMeasuresOnRows, bool ATree) {
    ASlice.SetCube(&Orders);
    ASlice.BeginUpdate();
    auto field = [&](const char* AName) { return ASlice.SliceFields()->GetItemByName(AName); };
    ASlice.XAxisContainer()->AddDimension(field("Region"));
    ASlice.YAxisContainer()->AddDimension(field("Category"));
    ASlice.YAxisContainer()->AddDimension(field("Product"));
    auto* m = ASlice.MeasuresContainer();
    m->AddMeasure(field("Amount"), "amount", "Amount", af_Sum);
    m->AddMeasure(field("Quantity"), "qty", "Quantity", af_Sum);
    m->SetContainer(AMeasuresOnRows ? ASlice.YAxisContainer() : ASlice.XAxisContainer());
    if (AMeasuresOnRows) m->SetPosition(0);
    if (ATree) ASlice.YAxisContainer()->SetAxisType(at_Tree);
    ASlice.EndUpdate();
  }

  TpvxCube Typed, Orders;
  TpvxSliceGridStyles Styles;
};

struct TCase {
  const char* Name;
  const char* Hash;
};

// The source of a case: "rows" (the typed cube), "rows2" (70,000 rows on
// two sheets), "sample" (the made-up pivot), "slice", "slicerepeat",
// "measuresrows", "tree".
template <class F>
std::string Source(F& AFilter, const std::string& AName, TpvxCube& ATyped, TpvxCube& ALong,
                   IpvxExportPivotSource* APivot, TpvxSlice* ASlice) {
  if (AName == "rows") {
    AFilter.SetCube(&ATyped);
  } else if (AName == "rows2") {
    AFilter.SetCube(&ALong);
  } else if (AName == "sample") {
    AFilter.SetPivotSource(APivot);
  } else {
    AFilter.SetSlice(ASlice);
  }
  return AName;
}

}  // namespace

TEST_F(Golden, EveryWriterGivesThePinnedBytes) {
  // Name: writer / source [/ option]. The hashes were recorded from the
  // writers that held every row in memory (numbers at most 15 significant
  // digits in the text formats), and the OpenDocument cases again when
  // office:value became the shortest text that reads back as the double.
  const TCase cases[] = {
      {"xls/rows", "d257422653b2f2737deba1c7d6153bf63260cba3"},
      {"xls/rows/password", "4c4ba2124c658f1557b7567f5283d3b7c0f25565"},
      {"xls/rows2", "dfb27852befaa6a66b5eded0bf703692ca20b866"},
      {"xls/sample", "280a4a93e880c0c2f5f4d3902d4e723d5d643983"},
      {"xls/sample/repeat", "280a4a93e880c0c2f5f4d3902d4e723d5d643983"},
      {"xls/slice", "a1ec3d43306f41d59ade15e17fad56a1cc5c7c2d"},
      {"xls/slice/repeat", "132bb91ca38148b2b11975d41622167e3792b9d9"},
      {"xls/measuresrows", "31631061e1ad7a510bbc52d9c824e6f1cff4dbb6"},
      {"xls/measuresrows/repeat", "559e7de31e23c1d7c8d4c4bf8d0bc943b920aeb9"},
      {"xls/tree", "b5653290180038b66cdd55589357069b72523c0e"},
      {"xls/slice/password", "e09018f497357b066cf92a00a3058363660f3b72"},
      {"ods/rows", "a78024f5eea150eb78ca3a4af14143b82d8d01c1"},
      {"ods/rows2", "61920d921119e27af388e3d2d5569a4f305d0521"},
      {"ods/sample", "c8041fb36d9a8157a536c045efabbd12a7553c8e"},
      {"ods/sample/repeat", "c8041fb36d9a8157a536c045efabbd12a7553c8e"},
      {"ods/slice", "5154f1cb6320902aec4bf1b53533d03ccf3b4797"},
      {"ods/slice/repeat", "d760f7834f931dd4653438798c191f3d6ef1f15d"},
      {"ods/measuresrows", "f7a564ec07eb23e8a3dfe3cfa84b6d4c573b4daf"},
      {"ods/measuresrows/repeat", "51084ba5a6d7a753f62746a610c963ad901caab7"},
      {"ods/tree", "5119c8742c6f57064ee24393884fb2033d52eef2"},
      {"odt/rows", "1d71f41ebb9119a260400149c25ba572915da8c3"},
      {"odt/sample", "55ec6069182a955e1e61f5cead81b6732e44b36c"},
      {"odt/slice", "19a11b96f71f72d9494917249bdc7a19b474404c"},
      {"odt/slice/repeat", "8a31c26372027df5797a8aed3a1daa6bc55951bc"},
      {"odt/tree", "f8d1b40cd89888927da4983bd9a07d038472f07d"},
      {"html/rows", "e5c77825b2d2831592df204f960eca09342c4402"},
      {"html/rows2", "b25409236bcafa19cbf42e23ecc041d2db402e04"},
      {"html/sample", "eeb1f09913707ec2d21cdd68c9f583e00120e52b"},
      {"html/sample/repeat", "eeb1f09913707ec2d21cdd68c9f583e00120e52b"},
      {"html/slice", "7e3fd1711a5b8b286771db9cb84c93f2a433aff7"},
      {"html/slice/repeat", "760b5870bb1bc6949103c6ac178d5a9a12e4b9e4"},
      {"html/measuresrows", "529efc921cdc6e923406eaae6774c50a259dfc45"},
      {"html/measuresrows/repeat", "ee50c9533899a902c7f2667930919bd706404bb0"},
      {"html/tree", "1d66fc5b82d4115755f4b5f9970177d349e0c580"},
      {"htmlxls/rows", "eed95fd9d6d2e60eba38ea662bf43566fa70d4a1"},
      {"htmlxls/sample", "8e6c53ec55c108d3a4af8c77b55e2fd81a1e894a"},
      {"htmlxls/slice", "b0247f2cea1be041a6241d0684fcbd413ecc1128"},
      {"htmlxls/slice/repeat", "194d108f8230c236a1475cea208d4c4219b56f95"},
      {"htmlxls/tree", "0c6cf0a3ab7d506b2bdfbe43e16c2650fe10c97e"},
  };
  TpvxCube longCube;
  {
    std::vector<std::vector<Variant>> rows;
    for (int i = 0; i < 70000; ++i)
      rows.push_back({Variant(i % 7 == 0 ? std::string() : "T" + std::to_string(i % 1000)), Variant(i * 0.5)});
    FillCube(longCube, {{"Text", pvdt_String, ""}, {"Half", pvdt_Double, ""}}, rows, "Long");
  }
  const bool print = std::getenv("PV_PRINT_GOLDEN") != nullptr;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string name = c.Name;
    const size_t s1 = name.find('/'), s2 = name.find('/', s1 + 1);
    const std::string writer = name.substr(0, s1);
    const std::string source = name.substr(s1 + 1, s2 == std::string::npos ? std::string::npos : s2 - s1 - 1);
    const std::string option = s2 == std::string::npos ? std::string() : name.substr(s2 + 1);
    auto sample = SamplePivot(&Typed);
    TpvxSlice slice;
    if (source != "rows" && source != "rows2" && source != "sample")
      Layout(slice, source == "measuresrows", source == "tree");
    std::string bytes;
    if (writer == "xls") {
      TpvxBIFFExport f(TpvxCustomExportFilter::TNoRegister{});
      Source(f, source, Typed, longCube, sample.get(), &slice);
      f.SetRepeatValues(option == "repeat");
      if (option == "password") f.SetPassword(kPassword);
      bytes = ExportBytes(f, Styles);
      if (option == "password") bytes = DecryptedXls(bytes, u"golden");
    } else if (writer == "ods" || writer == "odt") {
      std::unique_ptr<TpvxODFExport> f;
      if (writer == "ods")
        f = std::make_unique<TpvxODSExport>(TpvxCustomExportFilter::TNoRegister{});
      else
        f = std::make_unique<TpvxODTExport>(TpvxCustomExportFilter::TNoRegister{});
      Source(*f, source, Typed, longCube, sample.get(), &slice);
      f->SetRepeatValues(option == "repeat");
      bytes = WithoutZipTimes(ExportBytes(*f, Styles));
    } else {
      TpvxHTMLExport f(TpvxCustomExportFilter::TNoRegister{});
      Source(f, source, Typed, longCube, sample.get(), &slice);
      f.SetRepeatValues(option == "repeat");
      f.SetHTMLFormat(writer == "htmlxls" ? hfExcel : hfHTML);
      bytes = ExportBytes(f, Styles);
    }
    ASSERT_FALSE(bytes.empty());
    const std::string hash = HexSHA1(bytes);
    if (print) std::printf("      {\"%s\", \"%s\"},\n", c.Name, hash.c_str());
    EXPECT_EQ(hash, c.Hash) << bytes.size() << " bytes";
  }
}

// The workbook classes alone: 16 sheets of rows in several blocks, merged
// ranges, a long text continued over records, rich-text runs and a
// drawing-free globals part, through the compound file writer.
TEST(GoldenWorkbook, SixteenSheetsGiveThePinnedBytes) {
  TBiffWorkbook wb;
  TBiffXFData bold;
  auto font = std::make_unique<TBiffFont>();
  font->Data.Weight = 700;
  bold.Font = wb.AddFont(std::move(font));
  bold.Format = wb.AddFormat(std::string("#,##0.00"));
  const int32_t xf = wb.AddXF(bold);
  for (int s = 0; s < 16; ++s) {
    TBiffSheet* sh = wb.NewSheet("Sheet " + std::to_string(s + 1));
    for (int r = 0; r < 40 + s; ++r) {
      sh->AddText(r, 0, xf, "row " + std::to_string(r % 9));
      sh->AddNumber(r, 1, 15, r * 1.25 + s);
      if (r % 5 == 0) sh->AddBlank(r, 2, xf);
    }
    sh->AddText(70, 3, 15, std::string(9000, static_cast<char>('a' + s)));
    sh->MergeCells({0, 0, 1, 1});
    sh->MergeCells({2, 10, 3, 12});
    auto runs = std::make_unique<TBiffUCS>(std::string("rich ") + std::to_string(s), true);
    runs->AddFormat(0, 5);
    sh->AddCell(std::make_unique<TBiffTextCell>(71, 0, xf, wb.AddString(std::move(runs))));
  }
  TBiffSummaryInfo info;
  info.Title = "Golden";
  info.CreationTime = kFixedTime;
  TMemoryStream ms;
  BiffSaveWorkbook(wb, &ms, info);
  const std::string hash = HexSHA1(std::string(reinterpret_cast<const char*>(ms.Memory()), ms.Size()));
  if (std::getenv("PV_PRINT_GOLDEN") != nullptr) std::printf("  workbook: \"%s\"\n", hash.c_str());
  EXPECT_EQ(hash, "41b8ff20849e6a4b34e144e59aade755c896345e");
}
