// The oracle's records: a seeded cube of texts, integers, floats and dates
// with nulls, loaded into a cube through its own stream and into SQLite.
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numeric>
#include <sstream>
#include <unordered_set>

#include "cube/pvxcube.h"
#include "cube/pvxcubefields.h"
#include "cube/pvxcubestream.h"
#include "cube/pvxsourceholder.h"
#include "cube/pvxuniquevalues.h"
#include "rtl/dateutils.h"
#include "rtl/streams.h"
#include "support_oracle.h"
#include "support_oracle_random.h"
#include "tools/samplegen.h"

namespace oracle {

int32_t TData::ColumnOf(const std::string& AName) const {
  for (size_t i = 0; i < Columns.size(); ++i)
    if (Columns[i].Name == AName) return static_cast<int32_t>(i);
  return -1;
}

int32_t TData::RecordColumns() const {
  int32_t n = 0;
  for (const TColumn& c : Columns) n += c.Master < 0 ? 1 : 0;
  return n;
}

namespace {

// Values compare as a dictionary orders them: numbers (and dates) by
// number, texts byte by byte (the texts are lowercase letters only, where
// the collation agrees).
bool ValueLess(const Variant& A, const Variant& B) {
  if (A.VType() == varString || B.VType() == varString) return A.AsString() < B.AsString();
  return A.AsDouble() < B.AsDouble();
}

std::string Word(TRng& R) {
  std::string s;
  const int n = 1 + static_cast<int>(R.Below(5));
  for (int i = 0; i < n; ++i) s += static_cast<char>('a' + R.Below(26));
  return s;
}

// A 64-bit integer past 32 bits: within 2^33 either side, so that sums
// pass 2^31 and stay exact as doubles; with AGiant, one in 40 near 2^61,
// so that a few of them take a sum past 2^63.
Variant WideInteger(TRng& R, bool AGiant) {
  const bool giant = AGiant && R.Below(40) == 0;
  const uint64_t span = giant ? uint64_t{1} << 60 : uint64_t{1} << 34;
  const int64_t base = giant ? int64_t{1} << 61 : 0;
  int64_t v = static_cast<int64_t>(R.Below(span)) - (giant ? 0 : static_cast<int64_t>(span / 2));
  v += base;
  return Variant::FromInt64(giant && R.Below(4) == 0 ? -v : v);
}

// A pool of ACount distinct values of a column's kind (AWide: 64-bit
// integers).
std::vector<Variant> Pool(TRng& R, TKind AKind, bool AExact, bool AWide, int32_t ACount) {
  std::vector<Variant> pool;
  std::unordered_set<std::string> words;
  std::unordered_set<double> numbers;
  // Values near 2^61 in some tables only: the others' sums stay exact as
  // doubles.
  const bool giant = AWide && R.Below(2) == 0;
  int32_t tries = 0;
  while (static_cast<int32_t>(pool.size()) < ACount && tries++ < ACount * 20 + 100) {
    Variant v;
    switch (AKind) {
      case TKind::Text: v = Variant(Word(R)); break;
      case TKind::Int:
        if (AWide)
          v = WideInteger(R, giant);
        else
          v = AExact && ACount < 60 ? Variant(static_cast<int>(R.Below(46)) - 5)
                                    : Variant(static_cast<int>(R.Below(202000)) - 2000);
        break;
      case TKind::Float:
        v = AExact ? Variant(static_cast<double>(static_cast<int64_t>(R.Below(48001)) - 8000) / 4.0)
                   : Variant(static_cast<double>(static_cast<int64_t>(R.Below(1400001)) - 700000) / 7.0);
        break;
      case TKind::Date: {
        // Days of 2019 to 2025; many within a week of a new year, where
        // the year, the week and the week's year part, and some the last
        // day of a year (of a leap year too).
        const uint64_t where = R.Below(10);
        double day = 43466.0 + static_cast<double>(R.Below(2200));
        if (where >= 9)
          day = EncodeDate(2019 + static_cast<int>(R.Below(6)), 12, 31);
        else if (where >= 6)
          day = EncodeDate(2019 + static_cast<int>(R.Below(7)), 1, 1) + static_cast<double>(R.Below(15)) - 7;
        v = Variant::FromDate(day);
        break;
      }
    }
    const bool fresh = AKind == TKind::Text ? words.insert(v.AsString()).second : numbers.insert(v.AsDouble()).second;
    if (fresh) pool.push_back(v);
  }
  return pool;
}

struct TColumnPlan {
  const char* Name;
  TKind Kind;
  bool Exact;
  int32_t MinCard, MaxCard;  // the pool's size; 0: about one per record
  bool Wide = false;         // 64-bit integers
};

// The columns every cube has; how many values each takes, how skewed and
// how many nulls varies with the seed.
const TColumnPlan kPlans[] = {
    {"Tone", TKind::Text, true, 1, 4},
    {"Shade", TKind::Text, true, 1, 14},
    {"Label", TKind::Text, true, 2, 90},
    {"Grade", TKind::Int, true, 1, 9},
    {"Qty", TKind::Int, true, 0, 0},
    {"Amount", TKind::Float, true, 0, 0},
    {"Ratio", TKind::Float, false, 0, 0},
    {"Day", TKind::Date, true, 1, 40},
    // Sums past 2^31, and in some tables past 2^63: not exact as doubles.
    {"Big", TKind::Int, false, 0, 0, true},
};

int32_t RecordCount(TRng& R, bool& ALongRows) {
  const uint64_t k = R.Below(100);
  // A few hundred thousand records, most under one value (MakeData).
  ALongRows = k == 99;
  if (ALongRows) return 300000 + static_cast<int32_t>(R.Below(20000));
  if (k < 6) return 0;
  if (k < 36) return 1 + static_cast<int32_t>(R.Below(30));
  if (k < 70) return 30 + static_cast<int32_t>(R.Below(800));
  if (k < 90) return 800 + static_cast<int32_t>(R.Below(20000));
  // Beyond the records that one block of a record pass holds, so that the
  // passes run on the workers; now and then right at the edge.
  if (k < 93) return 65535 + static_cast<int32_t>(R.Below(4));
  return 65537 + static_cast<int32_t>(R.Below(235000));
}

std::vector<std::pair<int32_t, int32_t>> ParseRanges(const std::string& AText) {
  std::vector<std::pair<int32_t, int32_t>> r;
  std::stringstream in(AText);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (item.empty()) continue;
    const size_t dash = item.find('-');
    const int32_t a = std::stoi(item.substr(0, dash));
    const int32_t b = dash == std::string::npos ? a : std::stoi(item.substr(dash + 1));
    r.emplace_back(a, b);
  }
  return r;
}

// The splits of the date column the cube makes, each a column of the
// data: some of the date parts, and of the time parts when the values
// hold times.
void AddDateParts(TData& AData, TRng& R, bool ATimes) {
  const int32_t master = AData.ColumnOf("Day");
  if (master < 0) return;
  std::vector<std::pair<TpvxDateType, TpvxTimeType>> parts;
  for (TpvxDateType t : {odt_Year, odt_Quarter, odt_Month, odt_Day, odt_WeekNumber, odt_DayOfWeek, odt_DayOfYear})
    if (R.Chance(0.6)) parts.emplace_back(t, ott_None);
  for (TpvxTimeType t : {ott_Hour, ott_Minute, ott_Second, ott_Millisecond})
    if (R.Chance(ATimes ? 0.5 : 0.0)) parts.emplace_back(odt_None, t);
  for (const auto& [date, time] : parts) {
    const TColumn& m = AData.Columns[static_cast<size_t>(master)];
    TColumn c;
    c.Name = date != odt_None ? std::string(DateNamePrefixTable[date]) + m.Name
                              : std::string(TimeNamePrefixTable[time]) + m.Name;
    c.Kind = TKind::Int;
    c.Type = pvdt_Word;
    c.Master = master;
    c.DatePart = date;
    c.TimePart = time;
    // Per value of the master its part, then the parts as values in
    // ascending order: a part's member is its number, the null's too (the
    // kind's null marker, below every part: 0 of a date, -1 of a time).
    const std::vector<int32_t> part = DateParts(m, date, time, AData.DayOfWeekISO, AData.WeekISO);
    std::vector<int32_t> distinct(part.begin(), part.end());
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    c.HasNull = m.HasNull;
    for (int32_t v : distinct) c.Values.push_back(Variant(v));
    std::vector<int32_t> idOf(m.Values.size(), 0);
    for (size_t i = 0; i < m.Values.size(); ++i)
      idOf[i] = static_cast<int32_t>(std::lower_bound(distinct.begin(), distinct.end(), part[i]) - distinct.begin());
    std::vector<int32_t> ids(static_cast<size_t>(AData.Rows));
    const std::vector<int32_t>& masterIds = AData.Ids[static_cast<size_t>(master)];
    for (size_t r = 0; r < ids.size(); ++r) ids[r] = idOf[static_cast<size_t>(masterIds[r])];
    AData.Columns.push_back(std::move(c));
    AData.Ids.push_back(std::move(ids));
  }
}

}  // namespace

std::string RowsText(const std::vector<std::pair<int32_t, int32_t>>& ARanges) {
  std::string s;
  for (const auto& [a, b] : ARanges)
    s += (s.empty() ? "" : ",") + std::to_string(a) + (a == b ? "" : "-" + std::to_string(b));
  return s.empty() ? "none" : s;
}

TData MakeData(uint64_t ASeed, const std::string& ARows) {
  TRng r(ASeed, 0);
  TData d;
  d.Seed = ASeed;
  const int32_t rows = RecordCount(r, d.LongRows);
  const bool big = rows > 20000;
  // The settings of the date column, from a stream of their own so that
  // the records stay those they were before the column had them.
  TRng dates(ASeed, ~0ull);
  const bool times = dates.Chance(0.4);
  d.DayOfWeekISO = dates.Chance(0.5);
  d.WeekISO = dates.Chance(0.5);
  // Per column: the pool and each record's pool index (-1 for null).
  std::vector<std::vector<Variant>> pools;
  std::vector<std::vector<int32_t>> picks;
  for (const TColumnPlan& p : kPlans) {
    TColumn c;
    c.Name = p.Name;
    c.Kind = p.Kind;
    c.Exact = p.Exact;
    c.Type = p.Kind == TKind::Text   ? pvdt_String
             : p.Wide                ? pvdt_LargeInteger
             : p.Kind == TKind::Int  ? pvdt_Integer
             : p.Kind == TKind::Date ? (times ? pvdt_DateTime : pvdt_Date)
                                     : pvdt_Double;
    int32_t card = p.MaxCard == 0
                       ? std::max(1, std::min(rows, 60000))
                       : p.MinCard + static_cast<int32_t>(r.Below(static_cast<uint64_t>(p.MaxCard - p.MinCard + 1)));
    if (big && std::string(p.Name) == "Label") card = 20 + static_cast<int32_t>(r.Below(400));
    const double nulls = std::vector<double>{0, 0, 0, 0.03, 0.25, 1.0}[r.Below(r.Below(30) == 0 ? 6 : 5)];
    const int skew = 1 + static_cast<int>(r.Below(3));
    pools.push_back(Pool(r, p.Kind, p.Exact, p.Wide, card));
    if (p.Kind == TKind::Date && times)
      // Whole milliseconds of the day: each far from a half millisecond,
      // so that every reading rounds it alike.
      for (Variant& v : pools.back())
        v = Variant::FromDate(v.AsDouble() + static_cast<double>(dates.Below(86400000)) / 86400000.0);
    std::vector<int32_t> pick(static_cast<size_t>(rows));
    const double n = static_cast<double>(pools.back().size());
    // Long rows: most records under the first value of the first column.
    const bool most = d.LongRows && d.Columns.empty();
    for (int32_t i = 0; i < rows; ++i) {
      if (nulls > 0 && r.Real() < nulls) {
        pick[static_cast<size_t>(i)] = -1;
        continue;
      }
      if (most && r.Chance(0.8)) {
        pick[static_cast<size_t>(i)] = 0;
        continue;
      }
      const double u = std::pow(r.Real(), skew);
      pick[static_cast<size_t>(i)] = std::min(static_cast<int32_t>(u * n), static_cast<int32_t>(n) - 1);
    }
    picks.push_back(std::move(pick));
    d.Columns.push_back(std::move(c));
  }
  // The records kept by a shortened replay.
  std::vector<int32_t> kept;
  if (ARows.empty()) {
    kept.resize(static_cast<size_t>(rows));
    std::iota(kept.begin(), kept.end(), 0);
  } else {
    for (const auto& [a, b] : ParseRanges(ARows))
      for (int32_t i = std::max(a, 0); i <= b && i < rows; ++i) kept.push_back(i);
  }
  d.Rows = static_cast<int32_t>(kept.size());
  for (size_t c = 0; c < d.Columns.size(); ++c) {
    TColumn& col = d.Columns[c];
    std::vector<char> used(pools[c].size(), 0);
    for (int32_t i : kept) {
      const int32_t p = picks[c][static_cast<size_t>(i)];
      if (p < 0)
        col.HasNull = true;
      else
        used[static_cast<size_t>(p)] = 1;
    }
    std::vector<int32_t> order;
    for (size_t p = 0; p < used.size(); ++p)
      if (used[p]) order.push_back(static_cast<int32_t>(p));
    std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
      return ValueLess(pools[c][static_cast<size_t>(a)], pools[c][static_cast<size_t>(b)]);
    });
    std::vector<int32_t> idOf(pools[c].size(), -1);
    if (col.HasNull) col.Values.push_back(Null());
    for (int32_t p : order) {
      idOf[static_cast<size_t>(p)] = static_cast<int32_t>(col.Values.size());
      col.Values.push_back(pools[c][static_cast<size_t>(p)]);
    }
    std::vector<int32_t> ids(kept.size());
    for (size_t k = 0; k < kept.size(); ++k) {
      const int32_t p = picks[c][static_cast<size_t>(kept[k])];
      ids[k] = p < 0 ? 0 : idOf[static_cast<size_t>(p)];
    }
    d.Ids.push_back(std::move(ids));
  }
  AddDateParts(d, dates, times);
  return d;
}

void FillCube(const TData& AData, TpvxCube& ACube) {
  TMemoryStream bytes;
  {
    TpvxCube source;
    // The records' own columns; the date parts are the cube's splits.
    std::vector<pvsample::TColumnDef> columns;
    for (const TColumn& c : AData.Columns)
      if (c.Master < 0) columns.push_back({c.Name, c.Type, "", ""});
    const std::vector<TpvxBaseUniqueValues*> dicts = pvsample::AddLoadingFields(source, columns);
    TpvxSourceHolder* holder = source.SourceHolder();
    for (int32_t i = 0; i < AData.Rows; ++i) {
      PpvxCUVArray rec = holder->AddRecord();
      for (size_t c = 0; c < columns.size(); ++c)
        dicts[c]->AddNewVarValue(AData.Value(static_cast<int32_t>(c), i), rec[c]);
    }
    pvsample::FinishLoading(source, dicts);
    TpvxCubeStreamContent content;
    content.Cube = &source;
    content.Holder = source.SourceHolder();
    pvxSaveCubeToStream(&bytes, TCompressionLevel::clNone, content);
  }
  bytes.SetPosition(0);
  if (!ACube.LoadFromStream(&bytes)) throw std::runtime_error("the oracle's cube does not load: " + ACube.LastError());
  // The date parts, split as a user splits the field: the week rules
  // first, which the decoding reads.
  ACube.SetDayOfWeekISO8601(AData.DayOfWeekISO);
  ACube.SetWeekNumberISO8601(AData.WeekISO);
  for (const TColumn& c : AData.Columns) {
    if (c.Master < 0) continue;
    auto* master = dynamic_cast<TpvxCommonUVField*>(
        ACube.Fields()->GetItemAtName(AData.Columns[static_cast<size_t>(c.Master)].Name));
    TpvxSplitManager* split = master != nullptr ? master->UniqueValues()->SplitManager() : nullptr;
    if (split == nullptr) throw std::runtime_error("the oracle's cube cannot split " + c.Name);
    if (c.DatePart != odt_None) {
      split->SetUseDateSplit(true);
      ACube.AddDatePath(master, c.DatePart);
    } else {
      split->SetUseTimeSplit(true);
      ACube.AddTimePath(master, c.TimePart);
    }
  }
}

namespace {

// The product of the values that are not null: no such aggregate in SQL.
void MulStep(sqlite3_context* AContext, int, sqlite3_value** AValues) {
  if (sqlite3_value_type(AValues[0]) == SQLITE_NULL) return;
  auto* p = static_cast<double*>(sqlite3_aggregate_context(AContext, 2 * sizeof(double)));
  if (p == nullptr) return;
  p[0] = p[1] == 0 ? sqlite3_value_double(AValues[0]) : p[0] * sqlite3_value_double(AValues[0]);
  p[1] = 1;
}
void MulFinal(sqlite3_context* AContext) {
  auto* p = static_cast<double*>(sqlite3_aggregate_context(AContext, 0));
  if (p == nullptr || p[1] == 0)
    sqlite3_result_null(AContext);
  else if (std::isnan(p[0]))
    sqlite3_result_text(AContext, "nan", 3, SQLITE_STATIC);  // SQLite keeps no NaN: it would read null
  else
    sqlite3_result_double(AContext, p[0]);
}

}  // namespace

sqlite3* MakeTable(const TData& AData) {
  sqlite3* db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) throw std::runtime_error("SQLite does not open");
  sqlite3_create_function(db, "pv_mul", 1, SQLITE_UTF8, nullptr, nullptr, MulStep, MulFinal);
  // The sorts of the groupings in memory, not in files.
  sqlite3_exec(db, "PRAGMA temp_store = MEMORY; PRAGMA cache_size = -262144", nullptr, nullptr, nullptr);
  std::string create = "CREATE TABLE t(rid INTEGER PRIMARY KEY", insert = "INSERT INTO t VALUES(?";
  for (size_t c = 0; c < AData.Columns.size(); ++c) {
    const TKind k = AData.Columns[c].Kind;
    const char* type = k == TKind::Text ? "TEXT" : k == TKind::Int ? "INTEGER" : "REAL";
    create += ", k" + std::to_string(c) + " INTEGER, v" + std::to_string(c) + " " + type;
    insert += ",?,?";
  }
  sqlite3_exec(db, (create + "); BEGIN").c_str(), nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &ins, nullptr);
  for (int32_t i = 0; i < AData.Rows; ++i) {
    sqlite3_bind_int(ins, 1, i);
    for (size_t c = 0; c < AData.Columns.size(); ++c) {
      const int slot = 2 + 2 * static_cast<int>(c);
      sqlite3_bind_int(ins, slot, AData.Ids[c][static_cast<size_t>(i)]);
      const Variant& v = AData.Value(static_cast<int32_t>(c), i);
      if (v.IsEmptyOrNull()) {
        sqlite3_bind_null(ins, slot + 1);
      } else if (AData.Columns[c].Kind == TKind::Text) {
        const std::string s = v.AsString();
        sqlite3_bind_text(ins, slot + 1, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      } else if (AData.Columns[c].Kind == TKind::Int) {
        sqlite3_bind_int64(ins, slot + 1, v.AsInt64());
      } else {
        sqlite3_bind_double(ins, slot + 1, v.AsDouble());
      }
    }
    if (sqlite3_step(ins) != SQLITE_DONE) throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db));
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  return db;
}

std::vector<int32_t> DateParts(const TColumn& AMaster, TpvxDateType ADate, TpvxTimeType ATime, bool ADayOfWeekISO,
                               bool AWeekISO) {
  std::vector<int32_t> out(AMaster.Values.size(), ADate != odt_None ? 0 : -1);
  sqlite3* db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) throw std::runtime_error("SQLite does not open");
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> owner(db, sqlite3_close);
  sqlite3_exec(db, "CREATE TABLE d(i INTEGER, v REAL); BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO d VALUES(?, ?)", -1, &ins, nullptr);
  for (size_t i = 0; i < AMaster.Values.size(); ++i) {
    if (AMaster.Values[i].IsEmptyOrNull()) continue;
    sqlite3_bind_int64(ins, 1, static_cast<sqlite3_int64>(i));
    sqlite3_bind_double(ins, 2, AMaster.Values[i].AsDouble());
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  // The value in whole milliseconds: the day (from 30 December 1899, a
  // julian day for SQLite's calendar) and the time of day.
  const std::string iso = AWeekISO ? "1" : "0";
  const std::string monday = "((CAST(strftime('%w', X) AS INTEGER) + 6) % 7 + 1)";
  auto weekday = [&](const std::string& AWhen) {
    std::string r = monday;
    r.replace(r.find('X'), 1, AWhen);
    return r;
  };
  std::string part;
  switch (ADate) {
    case odt_Year: part = "y"; break;
    case odt_Quarter: part = "(m - 1) / 3 + 1"; break;
    case odt_Month: part = "m"; break;
    case odt_Day: part = "dom"; break;
    case odt_DayOfYear: part = "doy"; break;
    case odt_DayOfWeek: part = ADayOfWeekISO ? weekday("jd") : "(CAST(strftime('%w', jd) AS INTEGER) + 1)"; break;
    case odt_WeekNumber:
      // The week of the day: weeks start on Monday, week 1 holds the
      // first Thursday; the days before it are week 1 too, or under the
      // ISO rule the last week of the year before; the last days of
      // December stay in week 53, or under the ISO rule go to week 1 of
      // the next year when that year's first Thursday follows them. The
      // value: the week + 100 in its own year, the week itself in the
      // year before, 200 in the next.
      part = "CASE WHEN a > 0 THEN (CASE WHEN (a + 6) / 7 > 52 AND " + iso +
             " AND l < 4 THEN 200 ELSE (a + 6) / 7 + 100 END)"
             " WHEN NOT " +
             iso +
             " THEN 101"
             " WHEN (a0 + 6) / 7 >= 52 AND l0 >= 4 THEN (a0 + 6) / 7"
             " WHEN (a0 + 6) / 7 >= 52 THEN 101 ELSE (a0 + 6) / 7 + 100 END";
      break;
    default: break;
  }
  switch (ATime) {
    case ott_Hour: part = "tod / 3600000"; break;
    case ott_Minute: part = "tod / 60000 % 60"; break;
    case ott_Second: part = "tod % 60000 / 1000"; break;
    case ott_Millisecond: part = "tod % 1000"; break;
    default: break;
  }
  const std::string sql =
      "WITH a1 AS (SELECT i, CAST(ROUND(v * 86400000) AS INTEGER) AS ms FROM d),"
      " a2 AS (SELECT i, ms % 86400000 AS tod, 2415018.5 + ms / 86400000 AS jd FROM a1),"
      " a3 AS (SELECT *, CAST(strftime('%Y', jd) AS INTEGER) AS y, CAST(strftime('%m', jd) AS INTEGER) AS m,"
      " CAST(strftime('%d', jd) AS INTEGER) AS dom, CAST(strftime('%j', jd) AS INTEGER) AS doy FROM a2),"
      // j: the weekday (Monday 1) of 1 January, l of 31 December; j0 and
      // l0 those of the year before, p its days.
      " a4 AS (SELECT *, " +
      weekday("printf('%04d-01-01', y)") + " AS j, " + weekday("printf('%04d-12-31', y)") + " AS l, " +
      weekday("printf('%04d-01-01', y - 1)") + " AS j0, " + weekday("printf('%04d-12-31', y - 1)") +
      " AS l0, CAST(julianday(printf('%04d-01-01', y)) - julianday(printf('%04d-01-01', y - 1)) AS INTEGER) AS p"
      " FROM a3),"
      // a: the day's number counted from the Monday of week 1 (1 for that
      // Monday); a0: that of 31 December of the year before, in its year.
      " a5 AS (SELECT *, CASE WHEN j > 4 THEN doy - (8 - j) ELSE doy + (j - 1) END AS a,"
      " CASE WHEN j0 > 4 THEN p - (8 - j0) ELSE p + (j0 - 1) END AS a0 FROM a4)"
      " SELECT i, " +
      part + " FROM a5";
  sqlite3_stmt* q = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr) != SQLITE_OK)
    throw std::runtime_error(std::string("the oracle's own SQL fails: ") + sqlite3_errmsg(db) + " in " + sql);
  while (sqlite3_step(q) == SQLITE_ROW)
    out[static_cast<size_t>(sqlite3_column_int64(q, 0))] = static_cast<int32_t>(sqlite3_column_int64(q, 1));
  sqlite3_finalize(q);
  return out;
}

}  // namespace oracle
