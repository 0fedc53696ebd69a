// The oracle's records: a seeded cube of texts, integers, floats and dates
// with nulls, loaded into a cube through its own stream and into SQLite.
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <sstream>
#include <unordered_set>

#include "cube/pvxcube.h"
#include "cube/pvxcubestream.h"
#include "cube/pvxsourceholder.h"
#include "cube/pvxuniquevalues.h"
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

// A pool of ACount distinct values of a column's kind.
std::vector<Variant> Pool(TRng& R, TKind AKind, bool AExact, int32_t ACount) {
  std::vector<Variant> pool;
  std::unordered_set<std::string> words;
  std::unordered_set<double> numbers;
  int32_t tries = 0;
  while (static_cast<int32_t>(pool.size()) < ACount && tries++ < ACount * 20 + 100) {
    Variant v;
    switch (AKind) {
      case TKind::Text: v = Variant(Word(R)); break;
      case TKind::Int:
        v = AExact && ACount < 60 ? Variant(static_cast<int>(R.Below(46)) - 5)
                                  : Variant(static_cast<int>(R.Below(202000)) - 2000);
        break;
      case TKind::Float:
        v = AExact ? Variant(static_cast<double>(static_cast<int64_t>(R.Below(48001)) - 8000) / 4.0)
                   : Variant(static_cast<double>(static_cast<int64_t>(R.Below(1400001)) - 700000) / 7.0);
        break;
      case TKind::Date: v = Variant::FromDate(43466.0 + static_cast<double>(R.Below(2200))); break;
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
};

// The columns every cube has; how many values each takes, how skewed and
// how many nulls varies with the seed.
const TColumnPlan kPlans[] = {
    {"Tone", TKind::Text, true, 1, 4},    {"Shade", TKind::Text, true, 1, 14}, {"Label", TKind::Text, true, 2, 90},
    {"Grade", TKind::Int, true, 1, 9},    {"Qty", TKind::Int, true, 0, 0},     {"Amount", TKind::Float, true, 0, 0},
    {"Ratio", TKind::Float, false, 0, 0}, {"Day", TKind::Date, true, 1, 40},
};

int32_t RecordCount(TRng& R) {
  const uint64_t k = R.Below(100);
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
  const int32_t rows = RecordCount(r);
  const bool big = rows > 20000;
  // Per column: the pool and each record's pool index (-1 for null).
  std::vector<std::vector<Variant>> pools;
  std::vector<std::vector<int32_t>> picks;
  for (const TColumnPlan& p : kPlans) {
    TColumn c;
    c.Name = p.Name;
    c.Kind = p.Kind;
    c.Exact = p.Exact;
    c.Type = p.Kind == TKind::Text   ? pvdt_String
             : p.Kind == TKind::Int  ? pvdt_Integer
             : p.Kind == TKind::Date ? pvdt_Date
                                     : pvdt_Double;
    int32_t card = p.MaxCard == 0
                       ? std::max(1, std::min(rows, 60000))
                       : p.MinCard + static_cast<int32_t>(r.Below(static_cast<uint64_t>(p.MaxCard - p.MinCard + 1)));
    if (big && std::string(p.Name) == "Label") card = 20 + static_cast<int32_t>(r.Below(400));
    const double nulls = std::vector<double>{0, 0, 0, 0.03, 0.25, 1.0}[r.Below(r.Below(30) == 0 ? 6 : 5)];
    const int skew = 1 + static_cast<int>(r.Below(3));
    pools.push_back(Pool(r, p.Kind, p.Exact, card));
    std::vector<int32_t> pick(static_cast<size_t>(rows));
    const double n = static_cast<double>(pools.back().size());
    for (int32_t i = 0; i < rows; ++i) {
      if (nulls > 0 && r.Real() < nulls) {
        pick[static_cast<size_t>(i)] = -1;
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
  return d;
}

void FillCube(const TData& AData, TpvxCube& ACube) {
  TMemoryStream bytes;
  {
    TpvxCube source;
    std::vector<pvsample::TColumnDef> columns;
    for (const TColumn& c : AData.Columns) columns.push_back({c.Name, c.Type, "", ""});
    const std::vector<TpvxBaseUniqueValues*> dicts = pvsample::AddLoadingFields(source, columns);
    TpvxSourceHolder* holder = source.SourceHolder();
    for (int32_t i = 0; i < AData.Rows; ++i) {
      PpvxCUVArray rec = holder->AddRecord();
      for (size_t c = 0; c < AData.Columns.size(); ++c)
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

}  // namespace oracle
