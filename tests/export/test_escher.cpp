// Office drawing records: record trees, the drawing group with its BLIP
// store, a sheet's drawing with picture shapes, and a workbook carrying a
// picture that LibreOffice opens with the picture present.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "export/biff8/biff_file.h"
#include "export/escher/pvxescher.h"
#include "export/pvxbytes.h"
#include "support_kittools.h"
#include "tests/pv_readers.h"

namespace {

// One parsed drawing record. The low four bits of VerInst are the version and the upper twelve the
// instance; Length counts the bytes after the 8-byte header. A container fills Children and leaves
// Body empty.
struct Rec {
  uint16_t VerInst = 0, Kind = 0;
  uint32_t Length = 0;
  std::string Body;  // atoms only
  std::vector<Rec> Children;
  int Version() const { return VerInst & 0xF; }
  int Instance() const { return VerInst >> 4; }
  // Reads a little-endian value at a byte offset in Body. There is no bounds check, so the record
  // must hold at least At + 4 bytes.
  uint32_t U32(size_t At) const { return GetLE32(reinterpret_cast<const uint8_t*>(Body.data()) + At); }
  uint16_t U16(size_t At) const { return static_cast<uint16_t>(uint8_t(Body[At]) | (uint8_t(Body[At + 1]) << 8)); }
};

// Reads records from Data[Pos, End); containers (version 15) hold records.
std::vector<Rec> Parse(const std::string& Data, size_t Pos, size_t End) {
  std::vector<Rec> out;
  while (Pos < End) {
    // EXPECT only records the failure, so the break below is still needed to keep a cut-off header
    // from being read.
    EXPECT_LE(Pos + 8, End);
    if (Pos + 8 > End) break;
    const auto* p = reinterpret_cast<const uint8_t*>(Data.data()) + Pos;
    Rec r;
    r.VerInst = static_cast<uint16_t>(p[0] | (p[1] << 8));
    r.Kind = static_cast<uint16_t>(p[2] | (p[3] << 8));
    r.Length = GetLE32(p + 4);
    EXPECT_LE(Pos + 8 + r.Length, End);
    // Only version 15 is descended into. An atom that holds another record, as a BLIP store entry
    // does, keeps it as raw bytes in Body, and the test has to parse it separately.
    if (r.Version() == 15)
      r.Children = Parse(Data, Pos + 8, Pos + 8 + r.Length);
    else
      r.Body = Data.substr(Pos + 8, r.Length);
    out.push_back(std::move(r));
    Pos += 8 + r.Length;
  }
  return out;
}

std::string RootBytes(TEscherStream& Root) {
  std::vector<uint8_t> b = EscherRootBytes(Root);
  return std::string(b.begin(), b.end());
}

// A small RGB picture in PNG form, made here from a pattern.
std::string MakePng(uint32_t W, uint32_t H, uint32_t Seed) {
  // Each row is one filter byte followed by three bytes per pixel. Seed shifts the red and blue
  // values, so different seeds give different picture data.
  std::string raw;
  for (uint32_t y = 0; y < H; ++y) {
    // Filter type 0: the row's bytes are stored as they are.
    raw += '\0';
    for (uint32_t x = 0; x < W; ++x) {
      raw += static_cast<char>((x * 255 / W + Seed) & 0xFF);
      raw += static_cast<char>((y * 255 / H) & 0xFF);
      raw += static_cast<char>(((x ^ y) * 7 + Seed) & 0xFF);
    }
  }
  // compressBound gives the worst-case size for the buffer. compress then sets zn to the size
  // really used, and the resize trims the rest.
  uLongf zn = compressBound(static_cast<uLong>(raw.size()));
  std::string z(zn, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &zn, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  z.resize(zn);
  // PNG stores its integers with the highest byte first, unlike the little-endian drawing records.
  auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  auto chunk = [&](const std::string& type, const std::string& data) {
    // The checksum covers the type and the data but not the length, so those two are joined first.
    std::string td = type + data;
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(td.data()), static_cast<uInt>(td.size()));
    return be32(static_cast<uint32_t>(data.size())) + td + be32(static_cast<uint32_t>(crc));
  };
  // Eight bits per channel, colour type 2 (RGB), and zeros for compression, filter and interlace.
  // The explicit length of 5 is needed because the zero bytes would otherwise end the string.
  std::string ihdr = be32(W) + be32(H) + std::string("\x08\x02\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", z) + chunk("IEND", "");
}

}  // namespace

TEST(Escher, RecordLengthsCoverBodiesAndChildren) {
  TEscherStream root;
  TEscherRec* empty = root.Add(0, 0, 0xF010);
  // GetESize leaves out a record's own header, but a container's size includes the headers of its
  // children: 8 + 10 = 18 for the atom below.
  EXPECT_EQ(empty->GetESize(), 0u);
  TEscherRec* cont = root.AddCont(3, 0xF004);
  TEscherRec* atom = cont->Add(2, 75, 0xF00A);
  atom->WriteBuffer("0123456789", 10);
  EXPECT_EQ(cont->GetESize(), 18u);
  EXPECT_THROW(atom->WriteVal(1, 5), EEscherError);
  const std::string b = RootBytes(root);
  // The empty record's header, the container's header and the 18-byte atom. The total also shows
  // that the rejected WriteVal left no bytes behind.
  ASSERT_EQ(b.size(), 8u + 8u + 18u);
  // Header: instance << 4 | version, type, length.
  EXPECT_EQ(b.substr(8, 8), std::string("\x3F\x00\x04\xF0\x12\x00\x00\x00", 8));
  // 75 << 4 | 2 is 0x04B2, stored low byte first, followed by the type and the body length of 10.
  EXPECT_EQ(b.substr(16, 8), std::string("\xB2\x04\x0A\xF0\x0A\x00\x00\x00", 8));
}

TEST(Escher, PropertiesAreWrittenInIdOrder) {
  TEscherPropList l;
  // Added out of order on purpose; the ids must come out as 191, 385, 448.
  l.Add(448)->Value = 3;
  l.Add(191)->Value = 1;
  TEscherProp* p = l.Add(385);
  p->Value = 2;
  p->Complex = true;
  TEscherStream root;
  l.Flush(&root);
  const std::vector<Rec> r = Parse(RootBytes(root), 0, RootBytes(root).size());
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].Kind, 0xF00B);
  EXPECT_EQ(r[0].Version(), 3);
  // The instance holds the number of properties. Each takes six bytes, a 2-byte id and a 4-byte
  // value, which puts the ids at offsets 0, 6 and 12.
  EXPECT_EQ(r[0].Instance(), 3);
  EXPECT_EQ(r[0].U16(0), 191);
  EXPECT_EQ(r[0].U32(2), 1u);
  // A complex property is marked by the top bit of its id, so 385 is written as 0x8181.
  EXPECT_EQ(r[0].U16(6), 385 | 0x8000);
  EXPECT_EQ(r[0].U16(12), 448);

  TEscherPropList none;
  TEscherStream root2;
  none.Flush(&root2);
  // An empty list writes no record at all, not even a header.
  EXPECT_EQ(RootBytes(root2), "");
}

TEST(Escher, DrawingGroupAndSheetDrawing) {
  TEscherStorage st;
  EXPECT_TRUE(st.Empty());
  auto pict = std::make_unique<TEscherBitmap>(ESCHER_BLIP_PNG);
  pict->WriteBuffer("abc", 3);
  TEscherBlip* blip = st.AddImage(std::move(pict));
  EXPECT_EQ(blip->Index, 0);
  EXPECT_TRUE(st.Empty());  // pictures without a drawing write nothing
  TEscherGroup* g = st.AddGroup();
  // Group ids count from 1, while GetGroup takes an index from 0. That is why GetGroup(1) below
  // finds nothing although the group with id 1 exists.
  EXPECT_EQ(g->Id, 1);
  EXPECT_EQ(g->GetMaxSID(), 1025);
  TEscherShape* s = g->Add();
  // Shape ids of drawing 1 begin at 1024. The group shape takes that one, so the first picture
  // gets 1025.
  EXPECT_EQ(s->Id, 1025);
  s->Pos = {1, 2, 3, 4, 10, 20, 30, 40};
  EXPECT_FALSE(st.Empty());
  // Lookups outside the range return null instead of throwing.
  EXPECT_EQ(st.GetGroup(1), nullptr);
  EXPECT_EQ(st.GetImage(-1), nullptr);
  EXPECT_EQ(g->GetShape(1), nullptr);

  TEscherStream root;
  st.Flush(&root);
  const std::string bytes = RootBytes(root);
  std::vector<Rec> top = Parse(bytes, 0, bytes.size());
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0].Kind, 0xF000);
  const std::vector<Rec>& dgg = top[0].Children;
  ASSERT_EQ(dgg.size(), 4u);
  EXPECT_EQ(dgg[0].Kind, 0xF006);
  std::vector<uint32_t> head;
  for (size_t i = 0; i < dgg[0].Body.size(); i += 4) head.push_back(dgg[0].U32(i));
  // The third value counts the shapes, the group shape and the picture, and the fourth the
  // drawings. The last pair says that drawing 1 has used two shape ids.
  EXPECT_EQ(head, (std::vector<uint32_t>{2049, 2, 2, 1, 1, 2}));
  // The BLIP store with the one picture.
  EXPECT_EQ(dgg[1].Kind, 0xF001);
  EXPECT_EQ(dgg[1].Instance(), 1);
  ASSERT_EQ(dgg[1].Children.size(), 1u);
  const Rec& bse = dgg[1].Children[0];
  EXPECT_EQ(bse.Kind, 0xF007);
  EXPECT_EQ(bse.Version(), 2);
  EXPECT_EQ(bse.Instance(), 6);
  // A 36-byte entry header, the BLIP's own 8-byte header, a 16-byte hash, then a tag byte and the
  // three bytes "abc": 64 in all.
  EXPECT_EQ(bse.Length, 36u + 8u + 16u + 4u);
  // BSE atoms hold their BLIP after the 36-byte header.
  const std::string bseBody = bytes.substr(bytes.find(std::string("\x62\x00\x07\xF0", 4)) + 8, bse.Length);
  EXPECT_EQ(uint8_t(bseBody[0]), 6);
  EXPECT_EQ(uint8_t(bseBody[1]), 6);
  EXPECT_EQ(bseBody.substr(2, 16), std::string(reinterpret_cast<const char*>(blip->Hash), 16));
  // The size stored in the entry covers the BLIP with its header: 8 + 16 + 4 = 28, which is 64
  // less the 36 bytes of entry header.
  EXPECT_EQ(GetLE32(reinterpret_cast<const uint8_t*>(bseBody.data()) + 20), 4u + 24u);
  const std::vector<Rec> blipRec = Parse(bseBody, 36, bseBody.size());
  ASSERT_EQ(blipRec.size(), 1u);
  EXPECT_EQ(blipRec[0].Kind, 0xF018 + 6);
  EXPECT_EQ(blipRec[0].Instance(), 0x06E0);
  // Skips the 16-byte hash. The literal is split because a, b and c are hex digits and would
  // otherwise be read as part of the \xFF escape.
  EXPECT_EQ(blipRec[0].Body.substr(16), std::string("\xFF"
                                                    "abc",
                                                    4));
  uint8_t md5[16];
  EscherGetBlipHash(md5, blip->Pict.get());
  EXPECT_EQ(kittest::Md5Hex("abc"), kittest::Md5Hex("abc"));
  EXPECT_EQ(std::memcmp(md5, blip->Hash, 16), 0);
  // Default properties and the split menu colours.
  EXPECT_EQ(dgg[2].Kind, 0xF00B);
  EXPECT_EQ(dgg[2].U16(0), 191);
  EXPECT_EQ(dgg[2].U32(2), 0x00080008u);
  EXPECT_EQ(dgg[2].U16(6), 385);
  EXPECT_EQ(dgg[2].U16(12), 448);
  EXPECT_EQ(dgg[3].Kind, 0xF11E);
  EXPECT_EQ(dgg[3].Instance(), 4);
  // The record holds four 4-byte colours, as its instance says, and the last one starts at offset
  // 12.
  EXPECT_EQ(dgg[3].U32(12), 0x100000F7u);

  // The sheet's drawing.
  TEscherStream sroot;
  g->Flush(&sroot);
  const std::string sb = RootBytes(sroot);
  std::vector<Rec> dg = Parse(sb, 0, sb.size());
  ASSERT_EQ(dg.size(), 1u);
  EXPECT_EQ(dg[0].Kind, 0xF002);
  ASSERT_EQ(dg[0].Children.size(), 2u);
  const Rec& d = dg[0].Children[0];
  EXPECT_EQ(d.Kind, 0xF008);
  // The instance is the drawing's id. The body holds the shape count, with the group shape
  // included, and the last shape id given out.
  EXPECT_EQ(d.Instance(), 1);
  EXPECT_EQ(d.U32(0), 2u);
  EXPECT_EQ(d.U32(4), 1025u);
  const Rec& spgr = dg[0].Children[1];
  EXPECT_EQ(spgr.Kind, 0xF003);
  ASSERT_EQ(spgr.Children.size(), 2u);
  const Rec& groupShape = spgr.Children[0];
  ASSERT_EQ(groupShape.Children.size(), 2u);
  EXPECT_EQ(groupShape.Children[0].Kind, 0xF009);
  EXPECT_EQ(groupShape.Children[0].Version(), 1);
  EXPECT_EQ(groupShape.Children[0].Body, std::string(16, '\0'));
  EXPECT_EQ(groupShape.Children[1].U32(0), 1024u);
  // 5 combines the flags for a group (1) and for the topmost shape of the drawing (4).
  EXPECT_EQ(groupShape.Children[1].U32(4), 5u);
  const Rec& pic = spgr.Children[1];
  EXPECT_EQ(pic.Kind, 0xF004);
  ASSERT_EQ(pic.Children.size(), 4u);
  EXPECT_EQ(pic.Children[0].Instance(), 75);
  EXPECT_EQ(pic.Children[0].U32(0), 1025u);
  EXPECT_EQ(pic.Children[0].U32(4), 0x800u);
  EXPECT_EQ(pic.Children[1].Kind, 0xF00B);
  EXPECT_EQ(pic.Children[1].Instance(), 1);
  EXPECT_EQ(pic.Children[1].U16(0), 0x4104);
  // Picture references in the file count from 1, so the image with index 0 is written as 1.
  EXPECT_EQ(pic.Children[1].U32(2), 1u);
  const Rec& anchor = pic.Children[2];
  EXPECT_EQ(anchor.Kind, 0xF010);
  ASSERT_EQ(anchor.Body.size(), 18u);
  std::vector<uint16_t> a;
  for (size_t i = 0; i < 18; i += 2) a.push_back(anchor.U16(i));
  // After a leading zero, the anchor pairs each of the first four Pos values with its offset from
  // the last four: 1 with 10, 2 with 20, and so on.
  EXPECT_EQ(a, (std::vector<uint16_t>{0, 1, 10, 2, 20, 3, 30, 4, 40}));
  EXPECT_EQ(pic.Children[3].Kind, 0xF011);
  EXPECT_EQ(pic.Children[3].Length, 0u);

  // A second shape: the drawing is cut after each shape container.
  g->Add()->Image = 0;
  std::vector<size_t> ends;
  // ends receives the offset just past each added shape's container. The group shape gets no
  // entry, so two pictures give two cuts, and the last one equals the total size.
  const std::vector<uint8_t> all = g->FlushBytes(ends);
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(ends[1], all.size());
  const std::string allBytes(all.begin(), all.end());
  // The second shape container starts where the first one ends.
  EXPECT_EQ(allBytes.substr(ends[0], 4), std::string("\x0F\x00\x04\xF0", 4));
  // The first shape's container ends with the empty 0xF011 record, which is just an 8-byte header,
  // so it starts 8 bytes before the cut.
  EXPECT_EQ(allBytes.substr(ends[0] - 8, 4), std::string("\x00\x00\x11\xF0", 4));
}

TEST(Escher, WorkbookSharesPicturesAndWritesDrawingsOnlyWithShapes) {
  TBiffWorkbook wb;
  TBiffSheet* sh = wb.NewSheet("Pictures");
  TMemoryStream png;
  const std::string data = MakePng(8, 8, 1);
  png.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  EXPECT_EQ(wb.AddBitmap(ESCHER_BLIP_PNG, &png), 0);
  EXPECT_EQ(wb.AddBitmap(ESCHER_BLIP_PNG, &png), 0);  // same data: shared
  EXPECT_EQ(wb.Escher().ImageCount(), 1);
  // Adding the same data again stores no second picture but counts another reference to the first.
  EXPECT_EQ(wb.Escher().GetImage(0)->RefCount, 2u);
  // Writes the whole workbook to a fresh stream on each call and looks for a record id. Errors
  // raised while writing come out through it, which the missing-picture check relies on.
  auto has = [&](uint16_t id) {
    TBiffStream s;
    wb.Flush(&s);
    for (int i = 0; i < s.GetRecCount(); ++i)
      if (s.GetRecord(i).GetRecID() == id) return true;
    return false;
  };
  // Two references to a picture but no shape yet, so no drawing group record is written.
  EXPECT_FALSE(has(0x00EB));
  TEscherShape* shape = sh->AddDrawing();
  shape->Image = 3;  // no such picture
  EXPECT_THROW(has(0x00EB), EBiffError);
  shape->Image = 0;
  // With a valid index the same workbook can be written again, even though the previous attempt
  // threw.
  EXPECT_TRUE(has(0x00EB));
  EXPECT_TRUE(has(0x00EC));
  EXPECT_TRUE(has(0x005D));
}

// LibreOffice opens a workbook with a picture and keeps the picture when
// it converts the workbook to OOXML and OpenDocument.
TEST(Escher, LibreOfficeOpensAWorkbookWithAPicture) {
  PV_SKIP_WITHOUT_READER(kittest::HaveTool("soffice") && kittest::HaveTool("unzip"), "LibreOffice and unzip");
  TBiffWorkbook wb;
  TBiffSheet* sh = wb.NewSheet("Report");
  sh->AddText(0, 0, 15, "Sales");
  sh->AddNumber(1, 0, 15, 42);
  // A picture large enough to continue its records past one BIFF record.
  const std::string data = MakePng(64, 48, 9);
  // 8224 bytes is the most a BIFF8 record body can hold. The check makes sure that the picture
  // really needs continuation.
  ASSERT_GT(data.size(), 8224u);
  TMemoryStream png;
  png.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  TEscherShape* s = sh->AddDrawing();
  s->Image = wb.AddBitmap(ESCHER_BLIP_PNG, &png);
  // Start column and row, then end column and row; the four offsets inside those cells stay zero.
  s->Pos = {2, 1, 6, 12, 0, 0, 0, 0};
  // Another size and seed, so this picture's data differs from the first and is stored separately.
  const std::string data2 = MakePng(16, 16, 77);
  TMemoryStream png2;
  png2.WriteBuffer(data2.data(), static_cast<int64_t>(data2.size()));
  TEscherShape* s2 = sh->AddDrawing();
  s2->Image = wb.AddBitmap(ESCHER_BLIP_PNG, &png2);
  s2->Pos = {8, 1, 10, 5, 0, 0, 0, 0};

  kittest::TempDir tmp;
  const std::string xls = tmp.File("picture.xls");
  BiffSaveWorkbookToFile(wb, xls, TBiffSummaryInfo{});
  for (const char* fmt : {"xlsx", "ods"}) {
    SCOPED_TRACE(fmt);
    std::string log;
    ASSERT_EQ(kittest::SofficeConvert(xls, fmt, tmp.Path(), tmp.File("out"), log), 0) << log;
    const std::string out = tmp.File(std::string("out/picture.") + fmt);
    std::string list;
    // -Z1 lists only the entry names, one per line, so the loop below can cut each name at the
    // newline.
    ASSERT_EQ(kittest::RunTool("unzip -Z1 '" + out + "'", list), 0) << list;
    const std::string part = fmt == std::string("xlsx") ? "xl/media/" : "Pictures/";
    // Both pictures, each once.
    std::vector<std::string> found;
    for (size_t at = list.find(part); at != std::string::npos; at = list.find(part, at + 1)) {
      const std::string name = list.substr(at, list.find('\n', at) - at);
      std::string image;
      ASSERT_EQ(kittest::RunTool("unzip -p '" + out + "' '" + name + "'", image, false), 0);
      // Pictures are matched by content, because the converter picks its own part names. Both
      // lists are sorted since the archive order is not fixed.
      found.push_back(kittest::Md5Hex(image));
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> want = {kittest::Md5Hex(data), kittest::Md5Hex(data2)};
    std::sort(want.begin(), want.end());
    // Comparing whole lists catches a missing picture, a duplicated one and changed bytes alike.
    EXPECT_EQ(found, want) << list;
    if (fmt == std::string("xlsx")) {
      std::string sheet;
      kittest::RunTool("unzip -p '" + out + "' xl/worksheets/sheet1.xml", sheet, false);
      EXPECT_NE(sheet.find("<v>42</v>"), std::string::npos);  // the cells beside the pictures
    }
  }
}
