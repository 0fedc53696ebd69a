/*
 * Produces repeatable sample data: a synthetic orders cube of any size, a small numeric matrix
 * cube, a damaged cube file and slice layouts as XML text. Loading a cube takes three steps in a
 * fixed order: AddLoadingFields creates the fields with their dictionaries, records are added
 * through those dictionaries, and FinishLoading sorts and indexes them. The functions that return
 * an open cube save such a cube to memory and read it back, so what they hand over has passed
 * through the cube stream format. The command line options of the generator are parsed here too,
 * without touching the disk.
 */
#include "tools/samplegen.h"

#include <cstdio>

#include "cube/pvxcubestream.h"
#include "cube/pvxuniquevalues.h"
#include "foundation/pvxxml.h"
#include "rtl/dateutils.h"
#include "rtl/sysutils.h"

namespace pvsample {

// Every country needs exactly three cities, because FillOrders finds a city by multiplying the
// country's position by 3. Orders pick a country evenly, so Europe, with four of the ten entries,
// gets about 40 percent of them. Reordering the entries changes the data made from a given seed.
const std::vector<TGeo>& Geography() {
  static const std::vector<TGeo> g = {
      {"Europe", "Germany", {"Berlin", "Hamburg", "Munich"}},
      {"Europe", "France", {"Paris", "Lyon", "Marseille"}},
      {"Europe", "Norway", {"Oslo", "Bergen", "Trondheim"}},
      {"Europe", "Spain", {"Madrid", "Barcelona", "Valencia"}},
      {"North America", "United States", {"New York", "Chicago", "Seattle"}},
      {"North America", "Canada", {"Toronto", "Montreal", "Vancouver"}},
      {"South America", "Brazil", {"Sao Paulo", "Rio de Janeiro", "Curitiba"}},
      {"Asia", "Japan", {"Tokyo", "Osaka", "Nagoya"}},
      {"Asia", "India", {"Mumbai", "Delhi", "Bangalore"}},
      {"Oceania", "Australia", {"Sydney", "Melbourne", "Perth"}},
  };
  return g;
}

const std::vector<TProduct>& Products() {
  static const std::vector<TProduct> p = {
      {"Beverages", "Green Tea", 4.5},
      {"Beverages", "Espresso Beans", 12.9},
      {"Beverages", "Orange Juice", 3.2},
      {"Bakery", "Rye Bread", 2.8},
      {"Bakery", "Croissant", 1.6},
      {"Bakery", "Bagel", 1.2},
      {"Dairy", "Goat Cheese", 7.4},
      {"Dairy", "Yogurt", 1.9},
      {"Dairy", "Butter", 3.6},
      {"Produce", "Apples", 2.4},
      {"Produce", "Avocados", 5.1},
      {"Produce", "Tomatoes", 2.9},
      {"Household", "Dish Soap", 3.3},
      {"Household", "Paper Towels", 6.2},
      {"Household", "Light Bulbs", 8.7},
      {"Electronics", "USB Cable", 9.9},
      {"Electronics", "Headphones", 59.0},
      {"Electronics", "Power Bank", 29.5},
  };
  return p;
}

namespace {

constexpr const char* kSalespeople[] = {"Ada Lind",   "Ben Ortiz", "Chen Wei",   "Dana Holm", "Eli Park",
                                        "Fay Moreau", "Gus Novak", "Hana Sato",  "Ivo Rossi", "Jo Brandt",
                                        "Kim Lee",    "Lars Berg", "Mia Santos", "Noor Aziz", "Omar Haddad"};

}  // namespace

// Returns the dictionaries in column order, still owned by their fields, so position c in the
// result matches slot c of a record. They stay in loading state until FinishLoading is called,
// which must happen after the last record.
std::vector<TpvxBaseUniqueValues*> AddLoadingFields(TpvxCube& ACube, const std::vector<TColumnDef>& AColumns) {
  TpvxMasterFields* fields = ACube.Fields();
  std::vector<TpvxBaseUniqueValues*> dicts;
  for (const TColumnDef& c : AColumns) {
    TpvxFieldProperties p;
    p.CubeFieldName = c.Name;
    // A column without a label is shown under its field name.
    p.CubeFieldDisplayLabel = c.Label.empty() ? c.Name : c.Label;
    p.DataType = c.Type;
    p.CaseSensitive = true;
    p.NullStr = c.NullStr;
    p.Saved = true;
    auto* f = static_cast<TpvxUVField*>(fields->GetItem(fields->AddStreamField(p)));
    f->CreateUVs();
    f->UniqueValues()->SetLoading(true);
    dicts.push_back(f->UniqueValues());
  }
  // The record holder learns the number of columns here, so this has to come before the first
  // AddRecord.
  ACube.SourceHolder()->AddFields(static_cast<int32_t>(AColumns.size()));
  return dicts;
}

// Closes what AddLoadingFields opened and must get the same dictionaries. Sorting comes before
// SetIndex, so that the index is built over the final order.
void FinishLoading(TpvxCube& ACube, const std::vector<TpvxBaseUniqueValues*>& ADicts) {
  for (TpvxBaseUniqueValues* d : ADicts) {
    d->Sort(true);
    d->SetIndex();
    d->SetLoading(false);
    d->Recapacity();
  }
  ACube.SourceHolder()->Recapacity();
}

// Rows may be shorter or longer than the column list: missing cells leave their slot as AddRecord
// made it, and surplus cells are ignored. With TEmptyCell::Null an empty cell is handed to the
// dictionary as a value; otherwise it is skipped like a missing one.
void FillRows(TpvxCube& ACube, const std::vector<TColumnDef>& AColumns, const std::vector<std::vector<Variant>>& ARows,
              TEmptyCell AEmpty) {
  const std::vector<TpvxBaseUniqueValues*> dicts = AddLoadingFields(ACube, AColumns);
  TpvxSourceHolder* holder = ACube.SourceHolder();
  for (const auto& row : ARows) {
    PpvxCUVArray rec = holder->AddRecord();
    for (size_t c = 0; c < AColumns.size() && c < row.size(); ++c)
      if (AEmpty == TEmptyCell::Null || !row[c].IsEmpty()) dicts[c]->AddNewVarValue(row[c], rec[c]);
  }
  FinishLoading(ACube, dicts);
}

// Fills an empty cube's fields, dictionaries and records with ARecords
// orders. The cube is not opened; it can be saved as it stands.
void FillOrders(TpvxCube& ACube, int32_t ARecords, uint64_t ASeed) {
  std::vector<TColumnDef> columns;
  for (const TFieldDef& d : kOrderFields) columns.push_back({d.Name, d.Type, "", "(none)"});
  // The numbers 0 to 11 used with dicts and rec below are positions in kOrderFields, so a field
  // inserted there shifts them all.
  const std::vector<TpvxBaseUniqueValues*> dicts = AddLoadingFields(ACube, columns);
  TpvxSourceHolder* holder = ACube.SourceHolder();

  // Loose values of the repeating texts are made once and copied into the
  // dictionaries only when new.
  std::vector<void*> owned;
  // Makes a value in the form the given dictionary uses and notes it in owned, which is the one
  // place it is freed from. The result belongs with the same dictionary in AddValueCopy later.
  auto Loose = [&](TpvxBaseUniqueValues* D, const Variant& V) {
    void* p = D->VarValueToPointer(V);
    owned.push_back(p);
    return p;
  };
  const auto& geo = Geography();
  const auto& products = Products();
  // Parallel to the source tables: regionV and countryV have one entry per country, so "Europe" is
  // held four times, and cityV has three per country.
  std::vector<void*> regionV, countryV, cityV, categoryV, productV, customerV, salesV;
  for (const TGeo& g : geo) {
    regionV.push_back(Loose(dicts[1], Variant(g.Region)));
    countryV.push_back(Loose(dicts[2], Variant(g.Country)));
    for (const char* c : g.Cities) cityV.push_back(Loose(dicts[3], Variant(c)));
  }
  for (const TProduct& p : products) {
    categoryV.push_back(Loose(dicts[4], Variant(p.Category)));
    productV.push_back(Loose(dicts[5], Variant(p.Name)));
  }
  const int32_t customers = 2000;
  for (int32_t c = 0; c < customers; ++c) {
    char name[32];
    // Four digits with leading zeros make the text order equal to the number order, from "Customer
    // 0001" to "Customer 2000".
    std::snprintf(name, sizeof name, "Customer %04d", static_cast<int>(c + 1));
    customerV.push_back(Loose(dicts[6], Variant(name)));
  }
  for (const char* s : kSalespeople) salesV.push_back(Loose(dicts[7], Variant(s)));

  // The data depends on the order of the draws as much as on the seed. A draw added, removed or
  // moved in the loop changes everything that follows it.
  TRandom rng(ASeed);
  const int32_t firstDay = DateToDayNumber(2019, 1, 1);
  // Covers 2019 through 2024, which is 2192 days with the two leap days; the first day of 2025 is
  // not reached.
  const int32_t days = DateToDayNumber(2025, 1, 1) - firstDay;
  for (int32_t r = 0; r < ARecords; ++r) {
    PpvxCUVArray rec = holder->AddRecord();
    const uint32_t gi = rng.Below(static_cast<uint32_t>(geo.size()));
    const uint32_t pi = rng.Below(static_cast<uint32_t>(products.size()));
    const int32_t qty = 1 + static_cast<int32_t>(rng.Below(20));
    // Prices drift by a few percent; discounts come in steps of 5%.
    const double price = products[pi].Price * (95 + rng.Below(11)) / 100.0;
    // Seven orders in ten have no discount, the others 5, 10, 15 or 20 percent. The second draw
    // happens only for the latter, so records use different numbers of draws.
    const double discount = (rng.Below(10) < 7) ? 0.0 : 0.05 * (1 + rng.Below(4));
    // Rounds to cents by adding a half and cutting off, which works because amounts are positive.
    // The unrounded price is used: 20 croissants at 1.552 give 31.04, although the stored price of
    // 1.55 would give 31.00.
    const double amount = static_cast<double>(static_cast<int64_t>(qty * price * (1 - discount) * 100 + 0.5)) / 100.0;
    // Day numbers count from another origin than TDateTime, and DateDelta is the distance between
    // the two. The result is a whole number, a date without a time.
    const TDateTime day = static_cast<TDateTime>(firstDay + static_cast<int32_t>(rng.Below(days)) - DateDelta);
    dicts[0]->AddNewVarValue(Variant::FromDate(day), rec[0]);
    dicts[1]->AddValueCopy(regionV[gi], rec[1]);
    dicts[2]->AddValueCopy(countryV[gi], rec[2]);
    // Country 4, United States, leads to entries 12 to 14: New York, Chicago and Seattle.
    dicts[3]->AddValueCopy(cityV[gi * 3 + rng.Below(3)], rec[3]);
    dicts[4]->AddValueCopy(categoryV[pi], rec[4]);
    dicts[5]->AddValueCopy(productV[pi], rec[5]);
    dicts[6]->AddValueCopy(customerV[rng.Below(customers)], rec[6]);
    dicts[7]->AddValueCopy(salesV[rng.Below(sizeof kSalespeople / sizeof kSalespeople[0])], rec[7]);
    dicts[8]->AddNewVarValue(Variant(qty), rec[8]);
    dicts[9]->AddNewVarValue(Variant(static_cast<double>(static_cast<int64_t>(price * 100 + 0.5)) / 100.0), rec[9]);
    dicts[10]->AddNewVarValue(Variant(amount), rec[10]);
    dicts[11]->AddNewVarValue(Variant(discount), rec[11]);
  }
  // The dictionaries hold their own copies by now, so the loose values can go, but not before the
  // last record is in.
  for (void* p : owned) pvxFreeValue(p);
  FinishLoading(ACube, dicts);
  ACube.SetCaption("Orders");
  ACube.SetDescription("Synthetic orders: " + std::to_string(ARecords) + " records");
}

// The cube file bytes of the orders cube at ALevel.
void SaveOrders(TStream* AStream, int32_t ARecords, TCompressionLevel ALevel) {
  TpvxCube cube;
  FillOrders(cube, ARecords);
  // Holds pointers into the local cube, so it must be used up before the function returns.
  TpvxCubeStreamContent c;
  c.Cube = &cube;
  c.Holder = cube.SourceHolder();
  c.Caption = cube.Caption();
  c.Description = cube.Description();
  pvxSaveCubeToStream(AStream, ALevel, c);
}

// A small orders cube whose zlib data is sound but whose payload says the
// first field holds far more values than follow: a reader must refuse it.
void SaveDamagedOrders(TStream* AStream) {
  // Saved without compression, so that single bytes of the payload can be found and changed below.
  TMemoryStream plain;
  SaveOrders(&plain, 500, TCompressionLevel::clNone);
  std::string b(static_cast<size_t>(plain.Size()), '\0');
  plain.SetPosition(0);
  plain.ReadBuffer(b.data(), static_cast<int64_t>(b.size()));
  // Walk to the first values section: frame, header, two texts, field
  // definitions block.
  size_t at = 4 + 12;
  // A text is stored as a two-byte length, low byte first, followed by its bytes: one of 6 bytes
  // moves the position on by 8.
  for (int i = 0; i < 2; ++i) at += 2 + (static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
  uint32_t defs = 0;
  // Reads the four-byte size of the definitions block, low byte first, in order to jump over the
  // block and its size together.
  for (int i = 0; i < 4; ++i) defs |= static_cast<uint32_t>(static_cast<uint8_t>(b[at + i])) << (8 * i);
  at += 4 + defs;
  // Just under the largest signed 32-bit number, so it stays positive when read as a signed count.
  const uint32_t huge = 0x7FFFFFF0u;
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((huge >> (8 * i)) & 0xFF);
  // Leaves out the first four bytes of the saved data, because the frame is written anew here.
  // Compression runs over the changed bytes, so unpacking succeeds and the false count shows up
  // only afterwards.
  pvxWriteCubeFrame(AStream, TCompressionLevel::clMax,
                    [&](TStream* P) { P->WriteBuffer(b.data() + 4, static_cast<int64_t>(b.size() - 4)); });
}

const char* GenSamplesUsage() {
  return "usage: gen_samples [--big] [FOLDER]\n"
         "Writes orders.mdc (50,000 orders) and damaged.mdc into FOLDER (data/cubes by default).\n"
         "  --big    also writes orders_1m.mdc (1,000,000 orders)\n"
         "  --help   shows this text\n";
}

// Stops at the first mistake and reports it in Error; options read before it remain set. A single
// "-" counts as a folder name, since an option needs at least two characters.
TGenSamplesOptions ParseGenSamplesOptions(int argc, const char* const* argv) {
  TGenSamplesOptions o;
  bool dirGiven = false, optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // After the first "--" every argument is a folder name, even one that starts with a dash or a
    // second "--".
    if (!optionsEnded && a == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && a == "--big") {
      o.Big = true;
    } else if (!optionsEnded && (a == "--help" || a == "-h")) {
      o.Help = true;
    } else if (!optionsEnded && a.size() > 1 && a[0] == '-') {
      o.Error = "unknown option: " + a;
      return o;
    } else if (dirGiven || a.empty()) {
      o.Error = a.empty() ? "empty folder name" : "more than one folder: " + a;
      return o;
    } else {
      o.Dir = a;
      // A flag of its own is needed because Dir has a default, so its contents do not tell whether
      // a folder was given.
      dirGiven = true;
    }
  }
  return o;
}

}  // namespace pvsample

namespace pvsample {

bool OpenOrders(TpvxCube& ACube, int32_t ARecords, bool ASplitDates) {
  TMemoryStream bytes;
  SaveOrders(&bytes, ARecords, TCompressionLevel::clNone);
  // Writing leaves the stream at its end, so it is rewound before reading.
  bytes.SetPosition(0);
  if (!ACube.LoadFromStream(&bytes)) return false;
  if (ASplitDates) {
    auto* f = static_cast<TpvxCommonUVField*>(ACube.Fields()->GetItem(0));
    // Splitting is switched on for the date field, the first in kOrderFields, before its year and
    // month paths are set.
    f->UniqueValues()->SplitManager()->SetUseDateSplit(true);
    ACube.SetDatePaths(0, {odt_Year, odt_Month});
  }
  return ACube.Active();
}

// Makes one record per row, so the matrix has one filled cell in each row. With 6 rows and 4
// columns the column values run 0, 1, 2, 3, 0, 1, and the value equals the row number. A column
// count of 0 or less puts everything in column 0 and avoids a division by zero.
bool OpenMatrixCube(TpvxCube& ACube, int32_t ARows, int32_t ACols) {
  TMemoryStream bytes;
  {
    TpvxCube source;
    const std::vector<TColumnDef> columns = {
        {"Row", pvdt_Integer, "", "(none)"}, {"Col", pvdt_Integer, "", "(none)"}, {"Value", pvdt_Double, "", "(none)"}};
    const std::vector<TpvxBaseUniqueValues*> dicts = AddLoadingFields(source, columns);
    TpvxSourceHolder* holder = source.SourceHolder();
    for (int32_t r = 0; r < ARows; ++r) {
      PpvxCUVArray rec = holder->AddRecord();
      dicts[0]->AddNewVarValue(Variant(r), rec[0]);
      dicts[1]->AddNewVarValue(Variant(ACols > 0 ? r % ACols : 0), rec[1]);
      dicts[2]->AddNewVarValue(Variant(static_cast<double>(r)), rec[2]);
    }
    FinishLoading(source, dicts);
    source.SetCaption("Matrix");
    TpvxCubeStreamContent c;
    c.Cube = &source;
    c.Holder = source.SourceHolder();
    c.Caption = source.Caption();
    pvxSaveCubeToStream(&bytes, TCompressionLevel::clNone, c);
  }
  bytes.SetPosition(0);
  return ACube.LoadFromStream(&bytes) && ACube.Active();
}

}  // namespace pvsample

namespace pvsample {

// ------------------------------------------------------------ sample layouts

namespace {

struct TLayoutField {
  const char* Field;
  const char* SortDirection;
};

struct TLayoutMeasure {
  const char* Field;  // empty: a record counter
  const char* Caption;
  const char* AgrFunc;
};

// Writes the "fields" element even for an empty list, as the first layout needs for its page
// region. The cube field name also serves as name and caption.
void AddRegionFields(TpvxXMLItem* ARegion, std::initializer_list<TLayoutField> AFields) {
  TpvxXMLItem* fields = ARegion->Add("fields");
  for (const TLayoutField& f : AFields) {
    TpvxXMLItem* e = fields->Add("field");
    e->SetProp("name", f.Field);
    e->SetProp("caption", f.Field);
    e->SetProp("alignment", "taLeftJustify");
    e->SetProp("field_name", f.Field);
    e->SetProp("SortDirection", f.SortDirection);
    e->SetProp("TotalPosition", "pvtp_After");
    e->Add("AdditionalTotals");
  }
}

void AddAxis(TpvxXMLItem* ARoot, const char* AName, std::initializer_list<TLayoutField> AFields) {
  TpvxXMLItem* axis = ARoot->Add(AName);
  AddRegionFields(axis, AFields);
  axis->SetProp("GrandTotalPosition", "pvtp_After");
  axis->SetProp("DefaultTypeSort", "md_tsa_ByAxisValue");
  axis->SetProp("AxisType", "at_Standard");
  axis->Add("AdditionalGrandTotals");
}

// Builds a layout in memory and returns it as XML text under AName. ABandAxis, "X" or "Y", names
// the axis that carries the measures, and AHideZeros applies to rows and columns alike.
TSampleLayout MakeLayout(const char* AName, std::initializer_list<TLayoutField> APage,
                         std::initializer_list<TLayoutField> AColumns, std::initializer_list<TLayoutField> ARows,
                         const char* ABandAxis, std::initializer_list<TLayoutMeasure> AMeasures, bool AHideZeros) {
  TpvxXMLDocument doc;
  doc.SetAutoIndent(true);
  TpvxXMLItem* root = doc.Root();
  root->SetName("slice");
  root->SetIntProp("version", 2);
  // A fixed date instead of the current one keeps the text from changing with the day it is made.
  root->SetProp("timestamp", DateTimeToStr(EncodeDate(2024, 6, 1)));
  TpvxXMLItem* script = root->Add("Script");
  script->SetProp("ScriptLanguage", "PascalScript");
  script->SetProp("Code", "begin\r\n\r\nend.");
  root->Add("fields");
  AddRegionFields(root->Add("page_fields"), APage);
  AddAxis(root, "xaxis_fields", AColumns);
  AddAxis(root, "yaxis_fields", ARows);
  TpvxXMLItem* measures = root->Add("measure_fields");
  measures->SetProp("caption", "Measures");
  measures->SetProp("Region", ABandAxis);
  measures->SetIntProp("Position", -1);
  TpvxXMLItem* fields = measures->Add("fields");
  int n = 0;
  for (const TLayoutMeasure& m : AMeasures) {
    TpvxXMLItem* e = fields->Add("field");
    // Measures are named m0, m1 and so on by position, so two of them may use the same field, or
    // none, without a clash.
    e->SetProp("name", "m" + std::to_string(n++));
    e->SetProp("caption", m.Caption);
    e->SetProp("alignment", "taRightJustify");
    e->SetProp("field_name", m.Field);
    e->SetProp("AgrFunc", m.AgrFunc);
    e->SetBoolProp("Visible", true);
    e->SetProp("DisplayAs", "da_Value");
    e->SetProp("DefaultTotalPosition", "pvtp_After");
  }
  TpvxXMLItem* selection = root->Add("selection");
  selection->SetIntProp("col", 0);
  selection->SetIntProp("row", 0);
  selection->SetIntProp("measure", 0);
  TpvxXMLItem* options = root->Add("options");
  options->SetBoolProp("HideColZeros", AHideZeros);
  options->SetBoolProp("HideRowZeros", AHideZeros);
  TMemoryStream m;
  doc.SaveToStream(&m);
  // The text is copied with its explicit size, because stream memory has no closing zero, and
  // before the stream is destroyed.
  return {AName, std::string(reinterpret_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size()))};
}

}  // namespace

// The field names must match those of the orders cube. The two layouts differ on purpose in
// measure axis, page field, sort direction and hiding of zeros, so that together they cover both
// settings of each.
std::vector<TSampleLayout> SampleLayouts() {
  std::vector<TSampleLayout> layouts;
  layouts.push_back(MakeLayout(
      "orders_by_region", {}, {{"Region", "pvsd_Asc"}, {"Country", "pvsd_Asc"}},
      {{"Category", "pvsd_Asc"}, {"Product", "pvsd_Asc"}}, "X",
      {{"Amount", "Amount", "af_Sum"}, {"", "Orders", "af_Count"}, {"Price", "Average price", "af_Avg"}}, false));
  layouts.push_back(MakeLayout("orders_by_salesperson", {{"Region", "pvsd_Asc"}}, {{"Category", "pvsd_Asc"}},
                               {{"Salesperson", "pvsd_Desc"}}, "Y",
                               {{"Quantity", "Quantity", "af_Sum"}, {"Discount", "Largest discount", "af_Max"}}, true));
  return layouts;
}

}  // namespace pvsample
