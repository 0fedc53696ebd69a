/*
 * Answers a user dataset's events from small in-memory cursors: a sorted folder listing, a date
 * that steps through a year, and order rows computed one at a time. Each Attach clears the
 * dataset's field list, names the new fields and installs lambdas that mostly hold a plain pointer
 * to the row object. The dataset then drives that object: OnFirst goes to the first row, OnNext
 * moves on, OnEof ends the run and OnGetVarData reads the current row. Field order therefore has
 * to agree between the added names, OnDataFieldAt and OnGetVarData.
 */
#include "demo/pvdemodatasets.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "rtl/dateutils.h"

namespace fs = std::filesystem;

namespace {

void Describe(TpvxDataFieldPropery& P, const char* AName, const char* ALabel, int32_t ASize, TFieldType AType) {
  P.FieldName = AName;
  P.DisplayLabel = ALabel;
  P.Size = ASize;
  P.Visible = true;
  P.FieldType = AType;
}

// Days since 1970 as a date-time (1970-01-01 is day 25569), in whole
// seconds as a file date holds them: a fraction below the millisecond would
// not survive a layout's filter of the field, whose dates are written to
// the millisecond.
TDateTime FileTimeToDateTime(fs::file_time_type ATime) {
  // The file clock's epoch differs from the system clock's: step across
  // through the two clocks' present.
  const auto sys = std::chrono::system_clock::now() + (ATime - fs::file_time_type::clock::now());
  // Floor rounds towards the past on both sides of 1970: -0.5 seconds becomes -1, where a plain
  // cast would give 0.
  const int64_t secs = std::chrono::floor<std::chrono::seconds>(sys.time_since_epoch()).count();
  // Day and time of day added as a date text is read, so the two agree to
  // the last bit.
  const int64_t days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
  // For secs = 90000 this is day 1 with 3600 seconds left: 25570 + 3600000 / 86400000, about
  // 25570.0417. For secs = -1 the day is -1 and 86399 seconds remain, so the time of day is not
  // negative before 1970 either.
  return static_cast<double>(25569 + days) + static_cast<double>((secs - days * 86400) * 1000) / MSecsPerDay;
}

}  // namespace

// ------------------------------------------------------------ directory

void TDemoDirectoryRows::Stop() {
  // With FRunning cleared, OnActive answers false and OnEof answers true until First reads the
  // folder again.
  FRunning = false;
  FEntries.clear();
  FRow = 0;
}

// Reads the whole folder into FEntries, so later steps touch memory and not the disk. A folder
// that cannot be opened sets ec, and the listing is then empty but still running.
void TDemoDirectoryRows::First() {
  FEntries.clear();
  FRow = 0;
  FRunning = true;
  std::error_code ec;
  // An error while stepping ends the loop and keeps the entries read so far.
  for (fs::directory_iterator it(FFolder, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
       it.increment(ec)) {
    TEntry e;
    e.Name = it->path().filename().string();
    std::error_code ee;
    const fs::file_status st = it->symlink_status(ee);
    if (ee) continue;
    const bool dir = fs::is_directory(st);
    e.Attr = dir ? kDemoDirectoryAttr : kDemoArchiveAttr;
    // Folders, links and devices count as 0, and so does a regular file whose size cannot be read.
    e.Size = dir || !fs::is_regular_file(st) ? 0 : static_cast<int64_t>(it->file_size(ee));
    if (ee) e.Size = 0;
    // last_write_time would follow a link to its target, so a link gets the file clock's epoch
    // instead. A successful call clears ee, so an earlier failure to read the size does not cost
    // the entry its time.
    const fs::file_time_type t = fs::is_symlink(st) ? fs::file_time_type() : it->last_write_time(ee);
    e.Time = ee ? 0 : FileTimeToDateTime(t);
    FEntries.push_back(std::move(e));
  }
  // The order of a listing is the file system's; sorting keeps runs equal.
  std::sort(FEntries.begin(), FEntries.end(), [](const TEntry& A, const TEntry& B) { return A.Name < B.Name; });
}

void TDemoDirectoryRows::Attach(TpvxUserDataSet* ADataSet) {
  ADataSet->Fields()->Clear();
  for (const char* n : {"Time", "Size", "Attr", "Name"}) ADataSet->Fields()->Add(n);
  // Opening does not read the folder; the listing, and with it the active state, begins when the
  // dataset is sent to its first row.
  ADataSet->OnOpen = [this](TObject*) { FRow = 0; };
  ADataSet->OnFirst = [this](TObject*) { First(); };
  ADataSet->OnNext = [this](TObject*) { ++FRow; };
  ADataSet->OnEof = [this](TObject*) { return !FRunning || FRow >= FEntries.size(); };
  ADataSet->OnClose = [this](TObject*) { Stop(); };
  ADataSet->OnActive = [this](TObject*) { return FRunning; };
  ADataSet->OnDataFieldAt = [](TObject*, int32_t AIndex, TpvxDataFieldPropery& P) {
    switch (AIndex) {
      case 0: Describe(P, "Time", "Time", 8, ftDateTime); break;
      case 1: Describe(P, "Size", "Size", 4, ftInteger); break;
      case 2: Describe(P, "Attr", "Attr", 4, ftInteger); break;
      case 3: Describe(P, "Name", "FileName", 0, ftString); break;
      default: return;
    }
    P.Index = AIndex;
  };
  ADataSet->OnGetVarData = [this](TObject*, int32_t AIndex, Variant& AValue) {
    if (FRow >= FEntries.size()) return false;
    const TEntry& e = FEntries[FRow];
    switch (AIndex) {
      case 0: AValue = Variant::FromDate(e.Time); return true;
      case 1: AValue = Variant(e.Size); return true;
      case 2: AValue = Variant(e.Attr); return true;
      case 3: AValue = Variant(e.Name); return true;
      default: return false;
    }
  };
}

// ------------------------------------------------------------- calendar

int32_t TDemoCalendarRows::Year() const {
  // With no year set, the clock is asked again at each call.
  if (FYear != 0) return FYear;
  uint16_t y, m, d;
  DecodeDate(Date(), y, m, d);
  return y;
}

void TDemoCalendarRows::Attach(TpvxUserDataSet* ADataSet) {
  ADataSet->Fields()->Clear();
  ADataSet->Fields()->Add("Date");
  auto first = [this](TObject*) { FDate = EncodeDate(Year(), 1, 1); };
  ADataSet->OnOpen = first;
  ADataSet->OnFirst = first;
  ADataSet->OnNext = [this](TObject*) { FDate += 1; };
  // The limit is the last millisecond of 31 December: that day's midnight lies below it and is
  // still listed, while 1 January of the next year lies above it and ends the run.
  ADataSet->OnEof = [this](TObject*) { return EncodeDateTime(Year(), 12, 31, 23, 59, 59, 999) < FDate; };
  ADataSet->OnClose = [](TObject*) {};
  ADataSet->OnActive = [](TObject*) { return true; };
  ADataSet->OnDataFieldAt = [](TObject*, int32_t AIndex, TpvxDataFieldPropery& P) {
    if (AIndex != 0) return;
    Describe(P, "Date", "Date", 8, ftDate);
    P.Index = 0;
  };
  ADataSet->OnGetVarData = [this](TObject*, int32_t, Variant& AValue) {
    AValue = Variant::FromDate(FDate);
    return true;
  };
}

// --------------------------------------------------------------- orders

namespace {

// Region and country are drawn as one pair, so a country does not turn up under a second region.
struct TDemoPlace {
  const char* Region;
  const char* Country;
};
constexpr TDemoPlace kPlaces[] = {{"Europe", "France"},        {"Europe", "Germany"},      {"Europe", "Italy"},
                                  {"North America", "Canada"}, {"North America", "USA"},   {"Asia", "Japan"},
                                  {"Asia", "India"},           {"South America", "Brazil"}};
// Price is the base price; MakeRow varies it by up to ten percent either way.
struct TDemoItem {
  const char* Category;
  const char* Product;
  double Price;
};
constexpr TDemoItem kItems[] = {{"Beverages", "Green tea", 4.5}, {"Beverages", "Espresso", 7.9},
                                {"Beverages", "Lemonade", 2.8},  {"Bakery", "Rye bread", 3.2},
                                {"Bakery", "Croissant", 1.6},    {"Dairy", "Goat cheese", 9.4},
                                {"Dairy", "Yoghurt", 1.9},       {"Produce", "Apples", 2.4},
                                {"Produce", "Tomatoes", 3.1},    {"Pantry", "Olive oil", 12.5}};
constexpr const char* kSellers[] = {"Ada", "Boris", "Chiara", "Dmitri", "Elif", "Femi"};
// The order here is also that of types in OnDataFieldAt and of FValues in MakeRow; a change to one
// needs the same change in the others.
constexpr const char* kOrderFields[] = {"OrderNo", "Date",        "Region",   "Country", "Category",
                                        "Product", "Salesperson", "Quantity", "Price",   "Amount"};

}  // namespace

TDemoOrderRows::TDemoOrderRows(int32_t AFirstOrder, int32_t ACount, int32_t AFirstYear, int32_t ALastYear,
                               uint64_t ASeed)
    : FFirstOrder(AFirstOrder), FCount(ACount), FFirstYear(AFirstYear), FLastYear(ALastYear), FSeed(ASeed) {}

// Draws place, item, year, day, quantity, price factor and seller in that order from one running
// state. Adding, removing or moving a draw shifts the ones after it for the same seed. LastYear
// must not lie before FirstYear, or the year draw could divide by zero.
void TDemoOrderRows::MakeRow() {
  // A linear congruential step (Knuth's MMIX constants): fixed arithmetic,
  // so the rows never depend on the standard library.
  auto next = [this](uint32_t ABelow) {
    // Unsigned arithmetic wraps modulo 2^64. The shift keeps the upper 31 bits, because the low
    // bits of such a generator repeat after short periods.
    FState = FState * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>((FState >> 33) % ABelow);
  };
  const TDemoPlace& place = kPlaces[next(sizeof kPlaces / sizeof kPlaces[0])];
  const TDemoItem& item = kItems[next(sizeof kItems / sizeof kItems[0])];
  const int32_t years = FLastYear - FFirstYear + 1;
  const int32_t year = FFirstYear + static_cast<int32_t>(next(static_cast<uint32_t>(years)));
  // The draw is 0 to 364, or 0 to 365 in a leap year, so the day stays within the year.
  const TDateTime day = EncodeDate(year, 1, 1) + next(static_cast<uint32_t>(DaysInAYear(year)));
  const int32_t qty = 1 + static_cast<int32_t>(next(12));
  // The factor runs from 90 to 110 percent, and adding 0.5 before the cast rounds to whole cents:
  // 4.5 * 93 = 418.5 becomes 419, a price of 4.19.
  const double price = static_cast<double>(static_cast<int64_t>(item.Price * (90 + next(21)) + 0.5)) / 100.0;
  // The amount starts from the rounded price, so it agrees with the other columns: 3 * 4.19 gives
  // 12.57.
  const double amount = static_cast<double>(static_cast<int64_t>(qty * price * 100 + 0.5)) / 100.0;
  FValues = {Variant(FFirstOrder + FRow),
             Variant::FromDate(day),
             Variant(place.Region),
             Variant(place.Country),
             Variant(item.Category),
             Variant(item.Product),
             Variant(kSellers[next(6)]),
             Variant(qty),
             Variant(price),
             Variant(amount)};
}

void TDemoOrderRows::Attach(TpvxUserDataSet* ADataSet) {
  ADataSet->Fields()->Clear();
  for (const char* n : kOrderFields) ADataSet->Fields()->Add(n);
  auto first = [this](TObject*) {
    // Going back to the seed makes a rewind repeat the same rows.
    FState = FSeed;
    FRow = 0;
    if (FCount > 0) MakeRow();
  };
  ADataSet->OnOpen = first;
  ADataSet->OnFirst = first;
  ADataSet->OnNext = [this](TObject*) {
    // Past the last row no draw is made; FValues keeps the old row, but OnGetVarData refuses it
    // because of FRow.
    if (++FRow < FCount) MakeRow();
  };
  ADataSet->OnEof = [this](TObject*) { return FRow >= FCount; };
  ADataSet->OnClose = [](TObject*) {};
  ADataSet->OnActive = [](TObject*) { return true; };
  ADataSet->OnDataFieldAt = [](TObject*, int32_t AIndex, TpvxDataFieldPropery& P) {
    static const TFieldType types[] = {ftInteger, ftDate,   ftString,  ftString, ftString,
                                       ftString,  ftString, ftInteger, ftFloat,  ftFloat};
    if (AIndex < 0 || AIndex >= 10) return;
    Describe(P, kOrderFields[AIndex], kOrderFields[AIndex], types[AIndex] == ftString ? 40 : 8, types[AIndex]);
    P.Index = AIndex;
  };
  ADataSet->OnGetVarData = [this](TObject*, int32_t AIndex, Variant& AValue) {
    if (AIndex < 0 || AIndex >= static_cast<int32_t>(FValues.size()) || FRow >= FCount) return false;
    AValue = FValues[static_cast<size_t>(AIndex)];
    return true;
  };
}
