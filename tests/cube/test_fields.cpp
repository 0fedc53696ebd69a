// Cube fields, field lists and the "CubeFields" document.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/pv_readers.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "cube/pvxcubefields.h"
#include "foundation/pvxstreams.h"
#include "foundation/pvxxml.h"
#include "rtl/streams.h"
#include "support_cube.h"

namespace {

// A cube with A (string, sub-fields: attribute Region with its own attribute
// Zone, a year path), B (date) and C (double, not saved).
void BuildTree(TTestCube& cube) {
  TpvxUVField* a = cube.AddField("A", pvdt_String, false);
  a->GetAttribute("x");
  a->Fields()->AddAttributeStreamField(FieldProps("Region", pvdt_String), pvxsft_Custom);
  // Region was added first and so is item 0. The tests also rely on the order after it: the year
  // path is item 1 and the hour path item 2.
  auto* region = static_cast<TpvxCommonUVField*>(a->Fields()->GetItem(0));
  region->Fields()->AddAttributeStreamField(FieldProps("Zone", pvdt_Integer), pvxsft_Reference);
  a->Fields()->AddDatePathField(FieldProps("#Year_A", pvdt_Integer), odt_Year);
  a->Fields()->AddTimePathField(FieldProps("#Hour_A", pvdt_Integer), ott_Hour);
  cube.AddField("B", pvdt_Date);
  // C is built from its properties directly so that the two flags can be changed before the field
  // is made.
  TpvxFieldProperties c = FieldProps("C", pvdt_Double);
  c.Saved = false;
  c.CalculateAfterAll = true;
  cube.Fields->AddStreamField(c);
}

std::string SaveDoc(TpvxMasterFields* F) {
  TpvxXMLDocument doc;
  doc.SetAutoIndent(true);
  F->SaveToXMLDoc(&doc);
  TMemoryStream s;
  doc.SaveToStream(&s);
  return StreamBytes(&s);
}

std::unique_ptr<TpvxXMLDocument> ParseDoc(std::string Text) {
  // Tests may pass just the elements. A search from the end limited to position 0 is a test for
  // the prefix, so text that already has a declaration is not given a second one.
  if (Text.rfind("<?xml", 0) != 0) Text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + Text;
  auto doc = std::make_unique<TpvxXMLDocument>();
  TMemoryStream s;
  s.WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
  // Writing leaves the position at the end; without the rewind the parser would see an empty
  // stream.
  s.SetPosition(0);
  doc->LoadFromStream(&s);
  return doc;
}

}  // namespace

TEST(Fields, ConstructionAndProperties) {
  TTestCube cube;
  TpvxUVField* f = cube.AddField("Amount", pvdt_Double);
  EXPECT_EQ(f->Index(), 0);
  EXPECT_EQ(f->Level(), 0);
  EXPECT_EQ(f->MasterField(), nullptr);
  EXPECT_TRUE(f->Saved());
  EXPECT_EQ(f->DataLoaderType(), dlt_Stream);
  ASSERT_NE(f->UniqueValues(), nullptr);
  // Dictionary and UniqueValues are two ways to the same object, and the field takes its type
  // processor from there too.
  EXPECT_EQ(f->Dictionary(), f->UniqueValues());
  EXPECT_EQ(f->UniqueValues()->DataType(), pvdt_Double);
  EXPECT_EQ(f->GetDataTypeProcessor(), f->UniqueValues()->DataTypeProcessor());
  EXPECT_EQ(f->UniqueValues()->GetNullCaption(), "(none)");
  EXPECT_NE(f->GetDisplayFormat(), nullptr);
  EXPECT_EQ(f->GetAttribute("nothing"), nullptr);
  // Every group accessor of a field that cannot group answers its default.
  EXPECT_EQ(f->GetGroupCount(), 0);
  EXPECT_FALSE(f->GetHasGroups());
  EXPECT_EQ(f->GetGroupCaption(0), "");
  EXPECT_EQ(f->GetGroupUVCount(0), 0);
  // Counts default to 0, captions to the empty text and indexes to -1, so callers can loop over
  // groups without asking first whether the field has any.
  EXPECT_EQ(f->GetGroupUVIndexByOrder(0, 0), -1);
  EXPECT_EQ(f->GetNonGroupUVCount(), 0);
  EXPECT_EQ(f->GetNonGroupUVIndexByOrder(0), -1);
  EXPECT_EQ(f->GetUVCaptionInGroup(0, 0), "");
  EXPECT_EQ(f->GetUVCaptionInNonGroups(0), "");
  // Without groups the order maps each index to itself, so 3 stays 3.
  EXPECT_EQ(f->GetGroupIndexByOrder(3), 3);
}

TEST(Fields, ValueClassOfEveryDataType) {
  TTestCube cube;
  struct Row {
    TpvxDataType T;
    TpvxVarType V;
  } rows[] = {{pvdt_Integer, pvvtOrdinal},
              {pvdt_Byte, pvvtOrdinal},
              {pvdt_Word, pvvtOrdinal},
              {pvdt_SmallInteger, pvvtOrdinal},
              {pvdt_LargeInteger, pvvtOrdinal},
              {pvdt_Boolean, pvvtOrdinal},
              {pvdt_Double, pvvtFloat},
              {pvdt_BCD, pvvtFloat},
              {pvdt_Currency, pvvtFloat},
              {pvdt_DateTime, pvvtDate},
              {pvdt_Date, pvvtDate},
              {pvdt_Time, pvvtDate},
              {pvdt_TimeStamp, pvvtDate},
              {pvdt_Error, pvvtString},
              {pvdt_NotImplemented, pvvtString},
              {pvdt_String, pvvtString},
              {pvdt_WideString, pvvtString}};
  // The type is also the index into the name table, so that table has to keep the order of the
  // enum. Types without a number or date meaning, the error type included, count as strings.
  for (const Row& r : rows)
    EXPECT_EQ(cube.AddField(cpvDataTypeNames[r.T], r.T)->GetPvxVarType(), r.V) << cpvDataTypeNames[r.T];
}

TEST(Fields, ListsFindByNameWithoutCaseAndRenumber) {
  TTestCube cube;
  cube.AddField("Alpha", pvdt_Integer);
  cube.AddField("Beta", pvdt_Integer);
  cube.AddField("alpha", pvdt_Integer);  // names are not made unique
  // Two fields match when case is ignored; the lower index wins.
  EXPECT_EQ(cube.Fields->FieldIndex("ALPHA"), 0);
  EXPECT_EQ(cube.Fields->FieldIndex("gamma"), -1);
  EXPECT_EQ(cube.Fields->GetItemAtName("beta"), cube.Fields->GetItem(1));
  // Beta moves to 0 and the second alpha to 1, and the Index each field stores has to follow.
  cube.Fields->DeleteField(0);
  EXPECT_EQ(cube.Fields->GetItem(0)->CubeFieldName(), "Beta");
  EXPECT_EQ(cube.Fields->GetItem(1)->Index(), 1);
  cube.Fields->DeleteField(std::string("BETA"));
  EXPECT_EQ(cube.Fields->Count(), 1);
  // Deleting an unknown name changes nothing and raises nothing.
  cube.Fields->DeleteField(std::string("none"));
  EXPECT_EQ(cube.Fields->Count(), 1);
}

TEST(Fields, SubFieldsFormATree) {
  TTestCube cube;
  BuildTree(cube);
  auto* a = static_cast<TpvxCommonUVField*>(cube.Fields->GetItem(0));
  // Sub-fields are found by name without regard to case, like the fields of the master list.
  TpvxCommonField* region = a->GetAttribute("REGION");
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(region->Level(), 1);
  EXPECT_EQ(region->MasterField(), a);
  TpvxCommonField* zone = region->GetAttribute("Zone");
  ASSERT_NE(zone, nullptr);
  EXPECT_EQ(zone->Level(), 2);
  // The map lists the fields above this one from the outermost down to the direct parent, so its
  // size equals the level.
  ASSERT_EQ(zone->MasterFieldsMap().size(), 2u);
  EXPECT_EQ(zone->MasterFieldsMap()[0], a);
  EXPECT_EQ(zone->MasterFieldsMap()[1], region);
  // C is the field that was added with Saved false.
  EXPECT_TRUE(cube.Fields->ExistsNotSaved(true));
  // The caller owns the returned tree, hence the unique_ptr. Its nodes point to the cube's fields:
  // master fields are siblings at the top and sub-fields are children.
  std::unique_ptr<TpvxTree> tree(cube.Fields->BuildTree());
  PpvxTreeNode n = tree->GetFirst();
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->Data, a);
  EXPECT_EQ(n->FirstChild->Data, region);
  EXPECT_EQ(n->FirstChild->FirstChild->Data, zone);
  EXPECT_EQ(n->FirstChild->NextSibling->FirstChild, nullptr);  // a path field has no children
  EXPECT_EQ(n->NextSibling->FirstChild, nullptr);              // B has an empty sub-field list
  EXPECT_EQ(n->NextSibling->NextSibling->NextSibling, nullptr);
  // After this call region must not be used any more, nor the tree node that points to it. The
  // remaining checks go through the list only, where the year path has moved up to index 0.
  static_cast<TpvxAttributeFields*>(a->Fields())->DeleteField(region);
  EXPECT_EQ(a->Fields()->Count(), 2);
  EXPECT_EQ(a->Fields()->GetItem(0)->Index(), 0);
}

TEST(Fields, CubeFieldsDocumentRoundTrips) {
  TTestCube cube;
  BuildTree(cube);
  std::string text = SaveDoc(cube.Fields.get());
  EXPECT_NE(text.find("<CubeFields version=\"2\" timestamp=\""), std::string::npos);
  // Types are stored under their enum names rather than numbers, which the reader has to map back.
  EXPECT_NE(text.find("DataType=\"pvdt_String\""), std::string::npos);
  EXPECT_NE(text.find("AttributeType=\"pvxsft_Custom\""), std::string::npos);
  EXPECT_NE(text.find("DateType=\"odt_Year\""), std::string::npos);
  EXPECT_NE(text.find("CaseSensitive=\"0\""), std::string::npos);

  TTestCube back;
  auto doc = ParseDoc(text);
  back.Fields->LoadFromXMLDoc(doc.get());
  ASSERT_EQ(back.Fields->Count(), 3);
  auto* a = static_cast<TpvxCommonUVField*>(back.Fields->GetItem(0));
  EXPECT_EQ(a->CubeFieldName(), "A");
  EXPECT_EQ(a->CubeFieldDisplayLabel(), "A label");
  EXPECT_EQ(a->NullStr(), "(none)");
  EXPECT_FALSE(a->CaseSensitive());
  ASSERT_EQ(a->Fields()->Count(), 3);
  // The casts check the class that reading picked for each sub-field: an attribute field, a date
  // path or a time path, as each was before saving.
  auto* region = dynamic_cast<TpvxAttributeField*>(a->Fields()->GetItem(0));
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(region->AttributeType(), pvxsft_Custom);
  auto* zone = dynamic_cast<TpvxAttributeField*>(region->Fields()->GetItem(0));
  ASSERT_NE(zone, nullptr);
  EXPECT_EQ(zone->AttributeType(), pvxsft_Reference);
  EXPECT_EQ(zone->DataType(), pvdt_Integer);
  auto* year = dynamic_cast<TpvxCommonDatePathField*>(a->Fields()->GetItem(1));
  ASSERT_NE(year, nullptr);
  EXPECT_EQ(year->DateType(), odt_Year);
  auto* hour = dynamic_cast<TpvxCommonTimePathField*>(a->Fields()->GetItem(2));
  ASSERT_NE(hour, nullptr);
  EXPECT_EQ(hour->TimeType(), ott_Hour);
  auto* c = static_cast<TpvxCommonUVField*>(back.Fields->GetItem(2));
  EXPECT_FALSE(c->Saved());
  EXPECT_TRUE(c->CalculateAfterAll());
  EXPECT_EQ(c->DataType(), pvdt_Double);
  // Written again, the document is the same but for the time stamp.
  std::string again = SaveDoc(back.Fields.get());
  // The search text is 11 characters long, so p + 11 is the first character of the value and e its
  // closing quote. Everything up to that quote is removed, and the quote stays in both texts
  // alike.
  auto strip = [](std::string s) {
    size_t p = s.find("timestamp=\"");
    size_t e = s.find('"', p + 11);
    return s.erase(p, e - p);
  };
  EXPECT_EQ(strip(again), strip(text));
  // And the document checks against both cubes.
  EXPECT_TRUE(cube.Fields->CheckFromXMLDoc(doc.get()));
  EXPECT_TRUE(back.Fields->CheckFromXMLDoc(doc.get()));
}

TEST(Fields, XmllintAcceptsTheDocument) {
  PV_SKIP_WITHOUT_READER(pvtest::HaveTool("xmllint"), "xmllint");
  TTestCube cube;
  BuildTree(cube);
  // The name holds markup characters, both kinds of quote and a non-ASCII letter, so the document
  // is well-formed only if attribute values are escaped.
  cube.AddField("Odd <&> \"name\" 'é'", pvdt_WideString);
  // The process id keeps test runs at the same time from sharing one file.
  std::string path = testing::TempDir() + "cubefields_check_" + std::to_string(::getpid()) + ".xml";
  {
    // The inner block closes the file, which writes out its buffer before xmllint reads it.
    std::ofstream out(path, std::ios::binary);
    out << SaveDoc(cube.Fields.get());
  }
  EXPECT_EQ(std::system(("xmllint --noout '" + path + "' 2>/dev/null").c_str()), 0);
  std::remove(path.c_str());
}

TEST(Fields, StreamFramingAndAnEmptyCube) {
  TTestCube empty;
  std::string text = SaveDoc(empty.Fields.get());
  auto doc = ParseDoc(text);
  EXPECT_EQ(doc->Root()->Name(), "CubeFields");
  EXPECT_EQ(doc->Root()->Count(), 0);
  // Reading such a document fails with the list index error, adding nothing.
  TTestCube target;
  // Even a document this class wrote itself can be refused: an empty cube saves a root without
  // children.
  EXPECT_THROW(target.Fields->LoadFromXMLDoc(doc.get()), EListError);
  EXPECT_EQ(target.Fields->Count(), 0);

  TTestCube cube;
  BuildTree(cube);
  TMemoryStream s;
  cube.Fields->SaveFieldsToStream(&s);
  int64_t end = s.Position();
  s.SetPosition(0);
  // The document is preceded by its length in four bytes, and that length does not count itself.
  EXPECT_EQ(ReadInteger(&s), end - 4);
  s.SetPosition(0);
  TTestCube back;
  back.Fields->LoadFieldsFromStream(&s);
  EXPECT_EQ(s.Position(), end);
  EXPECT_EQ(back.Fields->Count(), 3);
  s.SetPosition(0);
  // The check reads the same framed form as the loader, so it also has to start at the length.
  EXPECT_TRUE(back.Fields->CheckFieldsFromStream(&s));
}

TEST(Fields, ReadingRulesOfTheAttributes) {
  const char* text =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<CubeFields version=\"2\"><Fields>"
      "<Field CubeFieldName=\"M1\" DataType=\"pvdt_Date\" SaseSensitive=\"-1\" DateType=\"odt_Year\" AttributeType=\"pvxsft_Custom\">"
      "<Fields>"
      "<Field CubeFieldName=\"S1\" DataType=\"pvdt_Integer\" DateType=\"odt_Month\" AttributeType=\"pvxsft_Custom\"/>"
      "<Field CubeFieldName=\"S2\" DataType=\"pvdt_String\"/>"
      "</Fields></Field>"
      "<Field CubeFieldName=\"M2\" DataType=\"pvdt_Integer\" Saved=\"0\"/>"
      "</Fields></CubeFields>";
  auto doc = ParseDoc(text);
  TTestCube cube;
  cube.Fields->LoadFromXMLDoc(doc.get());
  ASSERT_EQ(cube.Fields->Count(), 2);
  TpvxCommonField* m1 = cube.Fields->GetItem(0);
  EXPECT_NE(dynamic_cast<TpvxUVField*>(m1), nullptr);  // path attributes are ignored in the master list
  EXPECT_EQ(dynamic_cast<TpvxAttributeField*>(m1), nullptr);
  EXPECT_TRUE(m1->CaseSensitive());  // from the old spelling
  EXPECT_TRUE(m1->Saved());          // absent reads as saved
  // S1 carries both a date type and an attribute type; the date type decides, and it becomes a
  // path field.
  EXPECT_NE(dynamic_cast<TpvxCommonDatePathField*>(m1->Fields()->GetItem(0)), nullptr);
  auto* s2 = dynamic_cast<TpvxAttributeField*>(m1->Fields()->GetItem(1));
  ASSERT_NE(s2, nullptr);
  // A sub-field with neither path type nor attribute type reads as a reference attribute.
  EXPECT_EQ(s2->AttributeType(), pvxsft_Reference);
  EXPECT_FALSE(s2->CaseSensitive());  // both spellings absent
  EXPECT_FALSE(cube.Fields->GetItem(1)->Saved());
}

TEST(Fields, DamagedDocumentsAreRefused) {
  // In turn: an unknown data type, an unknown attribute type on a sub-field, and a calculation
  // type the reader does not accept.
  const char* bad[] = {
      "<CubeFields><Fields><Field CubeFieldName=\"X\" DataType=\"pvdt_Nothing\"/></Fields></CubeFields>",
      ("<CubeFields><Fields><Field CubeFieldName=\"X\" DataType=\"pvdt_Integer\"><Fields>"
       "<Field CubeFieldName=\"Y\" DataType=\"pvdt_Integer\" AttributeType=\"nope\"/></Fields></Field></Fields></CubeFields>"),
      "<CubeFields><Fields><Field CubeFieldName=\"X\" DataType=\"pvdt_Integer\" CalcType=\"pvft_Event\"/></Fields></CubeFields>",
  };
  for (const char* t : bad) {
    SCOPED_TRACE(t);
    auto doc = ParseDoc(t);
    TTestCube cube;
    EXPECT_THROW(cube.Fields->LoadFromXMLDoc(doc.get()), EReadError);
    // The check does not throw: it just does not match.
    TTestCube one;
    one.AddField("X", pvdt_Integer);
    // The field matches the documents by name, so the rest of each element has to make the check
    // fail, and it does so with false instead of an error.
    EXPECT_FALSE(one.Fields->CheckFromXMLDoc(doc.get()));
  }
  // Malformed or cut text fails in the reader, never with a crash.
  TTestCube cube;
  BuildTree(cube);
  TMemoryStream s;
  cube.Fields->SaveFieldsToStream(&s);
  std::string bytes = StreamBytes(&s);
  // Every seventh length is enough to cut inside the length, tags and values without trying each
  // byte.
  for (size_t cut = 0; cut < bytes.size(); cut += 7) {
    TMemoryStream t;
    t.WriteBuffer(bytes.data(), static_cast<int64_t>(cut));
    t.SetPosition(0);
    TTestCube target;
    // Any exception will do, because its type depends on where the cut falls: in the length, or in
    // the text that the parser then rejects.
    EXPECT_ANY_THROW(target.Fields->LoadFieldsFromStream(&t)) << cut;
  }
}

TEST(Fields, AppendCheck) {
  TTestCube cube;
  BuildTree(cube);
  auto doc = ParseDoc(SaveDoc(cube.Fields.get()));
  TTestCube other;
  other.AddField("a", pvdt_String);  // differs only by case: the check fails
  other.AddField("B", pvdt_Date);
  other.AddField("C", pvdt_Double);
  // Unlike the lookup by name, this check compares names exactly, so "a" does not match "A".
  EXPECT_FALSE(other.Fields->CheckFromXMLDoc(doc.get()));
  TTestCube typed;
  BuildTree(typed);
  // Deleting B and adding it again puts it last, giving A, C, B against the document's A, B, C.
  typed.Fields->DeleteField(1);
  typed.AddField("B", pvdt_DateTime);  // wrong type and place
  EXPECT_FALSE(typed.Fields->CheckFromXMLDoc(doc.get()));
  // A master element without children does not compare sub-fields.
  auto flat = ParseDoc(
      "<CubeFields><Fields><Field CubeFieldName=\"A\" DataType=\"pvdt_String\"/>"
      "<Field CubeFieldName=\"B\" DataType=\"pvdt_Date\"/><Field CubeFieldName=\"C\" DataType=\"pvdt_Double\"/>"
      "</Fields></CubeFields>");
  // A has three sub-fields in the cube and none in the document, and the check still passes.
  EXPECT_TRUE(cube.Fields->CheckFromXMLDoc(flat.get()));
}

namespace {

int gLoadersMade = 0;
int gLoadersFreed = 0;

class TCountingLoader : public TpvxCommonDataLoader {
public:
  using TpvxCommonDataLoader::TpvxCommonDataLoader;
  // Counting in the destructor catches each release, whoever frees the loader.
  ~TCountingLoader() override { ++gLoadersFreed; }
};

// Installs a factory for one test and puts the previous one back, also
// when the test fails half-way.
struct TLoaderFactoryScope {
  TpvxDataLoaderFactory Old;
  // Installing the new factory returns the previous one, which is kept for the destructor. The
  // counters are cleared afterwards, before the test makes its first field.
  explicit TLoaderFactoryScope(TpvxDataLoaderFactory F) : Old(pvxSetDataLoaderFactory(F)) {
    gLoadersMade = 0;
    gLoadersFreed = 0;
  }
  ~TLoaderFactoryScope() { pvxSetDataLoaderFactory(Old); }
};

}  // namespace

TEST(Fields, DataLoaderTypeMakesTheNewLoaderBeforeFreeingTheOld) {
  // The loaders alive at this moment must be exactly the field's current one, or none when the
  // field is just being built. If the old one were freed first, the difference would be 0 while
  // the field still pointed to it.
  TLoaderFactoryScope factory([](TpvxCommonUVField* F, TpvxDataLoaderType) -> TpvxCommonDataLoader* {
    // The previous loader still exists when the new one is made.
    EXPECT_EQ(gLoadersMade - gLoadersFreed, F->DataLoader() ? 1 : 0);
    ++gLoadersMade;
    return new TCountingLoader(F);
  });
  {
    TTestCube cube;
    TpvxUVField* f = cube.AddField("A", pvdt_Integer);
    TpvxCommonDataLoader* first = f->DataLoader();
    ASSERT_NE(first, nullptr);
    // Setting the type the field already has keeps the loader; nothing is made or freed.
    f->SetDataLoaderType(dlt_Stream);
    EXPECT_EQ(f->DataLoader(), first);
    // A different type replaces the loader, so exactly one, the old one, has been freed.
    f->SetDataLoaderType(dlt_DataSource);
    EXPECT_NE(f->DataLoader(), nullptr);
    EXPECT_EQ(gLoadersFreed, 1);
    f->GetAttribute("x");
    f->Fields()->AddDatePathField(FieldProps("#Year_A", pvdt_Integer), odt_Year);
    TpvxCommonField* path = f->Fields()->GetItem(0);
    // A path field takes no loader of its own, so the request is ignored and both type and loader
    // stay empty.
    path->SetDataLoaderType(dlt_Stream);
    EXPECT_EQ(path->DataLoaderType(), dlt_None);
    EXPECT_EQ(path->DataLoader(), nullptr);
    // This frees the loaders and also resets the type, so the field no longer claims one it does
    // not have.
    cube.Fields->DeleteLoaders();
    EXPECT_EQ(f->DataLoader(), nullptr);
    EXPECT_EQ(f->DataLoaderType(), dlt_None);
  }
  // Checked after the block so that the cube is already destroyed; every loader made must have
  // been freed once.
  EXPECT_EQ(gLoadersMade, gLoadersFreed);
}

TEST(Fields, DisplayFormatOfAFieldLeavesTheDefaultAlone) {
  TTestCube cube;
  TpvxUVField* a = cube.AddField("A", pvdt_Double);
  TpvxUVField* b = cube.AddField("B", pvdt_Double);
  TpvxFormat own;
  own.TypeFormat()->SetKind(fkNumeric);
  own.TypeFormat()->SetFormatStr("%.1f");
  // B has the same data type and shows the default format for it. A change on A must give A its
  // own format and not write into the one B uses.
  a->SetDisplayFormat(&own);
  EXPECT_TRUE(a->GetDisplayFormat()->Equal(&own));
  EXPECT_FALSE(b->GetDisplayFormat()->Equal(&own));
}
