#include "tests/demo/support_walker_oracle.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <typeinfo>
#include <unordered_set>

#include "cube/pvxcube.h"
#include "cube/pvxdataset.h"
#include "demo/pvdemodata.h"
#include "demo/pvdemodatasets.h"
#include "rtl/dateutils.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "slice/pvxsourcetree.h"
#include "slice/pvxtopn.h"

namespace {

// The orders of the demo's examples, from the generator's own table: per
// cube file the batch it holds, then those its append buttons add.
using TBatch = TDemoOrderBatch;
const std::vector<std::vector<TBatch>>& Families() { return pvDemoOrderBatches(); }

// The generator's columns, in its order; the numeric ones are compared as
// numbers with four decimals, the texts as they are.
constexpr const char* kColumns[] = {"OrderNo", "Date",        "Region",   "Country", "Category",
                                    "Product", "Salesperson", "Quantity", "Price",   "Amount"};
bool IsText(const std::string& AName) {
  return AName == "Region" || AName == "Country" || AName == "Category" || AName == "Product" || AName == "Salesperson";
}
bool IsNumber(const std::string& AName) {
  return AName == "OrderNo" || AName == "Quantity" || AName == "Price" || AName == "Amount";
}

std::string Quoted(const std::string& S) {
  std::string r = "'";
  for (char c : S) r += c == '\'' ? std::string("''") : std::string(1, c);
  return r + "'";
}

std::string Fixed4(double V) {
  char b[64];
  std::snprintf(b, sizeof b, "%.4f", V);
  return b;
}

const char* FuncName(TpvxAgrFunc F) {
  switch (F) {
    case af_Sum: return "sum";
    case af_Count: return "count";
    case af_Min: return "min";
    case af_Max: return "max";
    case af_Avg: return "average";
    case af_Variance: return "variance";
    case af_StdDev: return "standard deviation";
    case af_VarianceS: return "variance over n";
    case af_StdDevS: return "standard deviation over n";
    default: return "another aggregate";
  }
}

}  // namespace

bool WalkIsVariance(TpvxAgrFunc F) {
  return F == af_Variance || F == af_StdDev || F == af_VarianceS || F == af_StdDevS;
}

const char* const kWalkTooClose = "figures too close to tell apart (SQL adds them in another order)";

TWalkOrder WalkCompareFigures(double A, double B, TpvxAgrFunc AFunction, const std::string& AColumn) {
  const bool exact = AFunction == af_Count || AFunction == af_Min || AFunction == af_Max || AColumn == "1" ||
                     (AFunction == af_Sum && (AColumn == "Quantity" || AColumn == "OrderNo"));
  if (A == B && exact) return TWalkOrder::Same;
  // The variances come from sums of squares in SQL and from the mean in
  // the program: their rounding is the larger.
  const double margin = (WalkIsVariance(AFunction) ? 1e-6 : 1e-9) * std::max({1.0, std::fabs(A), std::fabs(B)});
  if (!exact && std::fabs(A - B) <= margin) return TWalkOrder::TooClose;
  return A < B ? TWalkOrder::Less : A > B ? TWalkOrder::Greater : TWalkOrder::Same;
}

namespace {

// The slice field an axis field shows (a group's members show the field).
const TpvxSliceField* FieldOf(const TpvxAxisField* AField) {
  if (AField == nullptr) return nullptr;
  if (AField->SliceField() != nullptr) return AField->SliceField();
  if (auto* m = dynamic_cast<const TpvxAxisGroupMemberField*>(AField)) return FieldOf(m->ParentAxisField());
  return nullptr;
}

}  // namespace

TWalkOracle::TWalkOracle() = default;

TWalkOracle::~TWalkOracle() = default;

// Which example's batches the cube's records are: the order numbers and
// years the cube holds and its record count must fit exactly one choice.
bool TWalkOracle::Identify(const TpvxSlice& ASlice, std::string& AWhy) {
  const TpvxCube* cube = ASlice.Cube();
  const TpvxSliceField* orders = ASlice.GetSliceFieldByName("OrderNo");
  const TpvxSliceField* dates = ASlice.GetSliceFieldByName("Date");
  FFamily = -1;
  FBatches.clear();
  if (orders == nullptr || dates == nullptr) {
    AWhy = "not an orders example";
    return false;
  }
  std::unordered_set<int32_t> numbers;
  int32_t lo = INT32_MAX, hi = INT32_MIN;
  for (int32_t i = 0; i < orders->GetUVCount(); ++i) {
    const int32_t n = orders->GetUVValue(i).AsInteger();
    numbers.insert(n);
    lo = std::min(lo, n);
    hi = std::max(hi, n);
  }
  int32_t yLo = INT32_MAX, yHi = INT32_MIN;
  for (int32_t i = 0; i < dates->GetUVCount(); ++i) {
    uint16_t y, m, d;
    DecodeDate(dates->GetUVValue(i).AsDouble(), y, m, d);
    yLo = std::min<int32_t>(yLo, y);
    yHi = std::max<int32_t>(yHi, y);
  }
  int32_t found = 0;
  for (size_t f = 0; f < Families().size(); ++f) {
    const auto& batches = Families()[f];
    for (uint32_t mask = 0; mask < (1u << (batches.size() - 1)); ++mask) {
      std::vector<int32_t> chosen = {0};
      for (size_t b = 1; b < batches.size(); ++b)
        if (mask & (1u << (b - 1))) chosen.push_back(static_cast<int32_t>(b));
      int32_t count = 0, last = 0, y1 = INT32_MAX, y2 = INT32_MIN;
      bool present = true;
      for (int32_t b : chosen) {
        const TBatch& t = batches[static_cast<size_t>(b)];
        count += t.Count;
        last = std::max(last, t.FirstOrder + t.Count - 1);
        y1 = std::min(y1, t.FirstYear);
        y2 = std::max(y2, t.LastYear);
        present &= numbers.count(t.FirstOrder) > 0;
      }
      if (present && count == cube->RecordCount() && count == static_cast<int32_t>(numbers.size()) && lo == 1 &&
          hi == last && y1 == yLo && y2 == yHi) {
        ++found;
        FFamily = static_cast<int32_t>(f);
        FBatches = chosen;
      }
    }
  }
  if (found != 1) {
    FFamily = -1;
    // A cube of orders that no batches of the generator make: a check of
    // the walker that would leave every cell out, not a kind of cell.
    AWhy = found == 0 ? "orders no batches of the demo's generator make" : "orders of more than one example";
    return false;
  }
  return true;
}

namespace {

// The tables made so far, by example and batches: the walks of a process
// open the same examples again and again, and a table takes a while.
struct TTable {
  sqlite3* Db = nullptr;
  TWalkOracle::TCache Cache;
};
struct TDatabases {
  std::map<std::string, TTable> ByBatches;
  ~TDatabases() {
    for (auto& [key, table] : ByBatches) sqlite3_close(table.Db);
  }
};
TDatabases& Databases() {
  static TDatabases d;
  return d;
}

}  // namespace

// The table of the batches, made again by the demo's generator through the
// events its datasets are read by (once per process).
void TWalkOracle::Fill() {
  std::string key = std::to_string(FFamily);
  for (int32_t b : FBatches) key += "," + std::to_string(b);
  FFilters.clear();
  FWhere.clear();
  FWhereWhy.clear();
  TTable& table = Databases().ByBatches[key];
  sqlite3*& db = table.Db;
  FDb = db;
  FCache = &table.Cache;
  if (db != nullptr) return;
  sqlite3_open(":memory:", &db);
  FDb = db;
  // Beside the generator's columns the members' keys, made by SQLite once
  // per record rather than in every query: numbers with four decimals and
  // the date's parts as their numbers.
  sqlite3_exec(FDb,
               "CREATE TABLE orders(OrderNo INTEGER, Date REAL, Region TEXT, Country TEXT, Category TEXT, "
               "Product TEXT, Salesperson TEXT, Quantity INTEGER, Price REAL, Amount REAL, kOrderNo TEXT, "
               "kDate TEXT, kQuantity TEXT, kPrice TEXT, kAmount TEXT, kYear TEXT, kQuarter TEXT, kMonth TEXT, "
               "kDay TEXT, kDayOfYear TEXT); BEGIN",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(FDb,
                     "INSERT INTO orders(OrderNo, Date, Region, Country, Category, Product, Salesperson, Quantity, "
                     "Price, Amount) VALUES (?,?,?,?,?,?,?,?,?,?)",
                     -1, &ins, nullptr);
  for (int32_t b : FBatches) {
    const TBatch& t = Families()[static_cast<size_t>(FFamily)][static_cast<size_t>(b)];
    TDemoOrderRows rows(t.FirstOrder, t.Count, t.FirstYear, t.LastYear, t.Seed);
    TpvxUserDataSet ds;
    rows.Attach(&ds);
    ds.Open();
    for (ds.First(); !ds.Eof(); ds.Next()) {
      for (int c = 0; c < 10; ++c) {
        Variant v;
        ds.GetVarData(c, v);
        const std::string name = kColumns[c];
        if (IsText(name)) {
          const std::string s = v.AsString();
          sqlite3_bind_text(ins, c + 1, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        } else if (name == "OrderNo" || name == "Quantity") {
          sqlite3_bind_int64(ins, c + 1, v.AsInteger());
        } else {
          sqlite3_bind_double(ins, c + 1, v.AsDouble());
        }
      }
      if (sqlite3_step(ins) != SQLITE_DONE && FError.empty())
        FError = std::string(sqlite3_errmsg(FDb)) + " filling the orders";
      sqlite3_reset(ins);
    }
    ds.Close();
  }
  sqlite3_finalize(ins);
  const char* keys =
      "UPDATE orders SET kOrderNo = printf('%.4f', OrderNo), kDate = printf('%.4f', Date), "
      "kQuantity = printf('%.4f', Quantity), kPrice = printf('%.4f', Price), kAmount = printf('%.4f', Amount), "
      "kYear = CAST(CAST(strftime('%Y', 2415018.5 + Date) AS INTEGER) AS TEXT), "
      "kQuarter = CAST((CAST(strftime('%m', 2415018.5 + Date) AS INTEGER) + 2) / 3 AS TEXT), "
      "kMonth = CAST(CAST(strftime('%m', 2415018.5 + Date) AS INTEGER) AS TEXT), "
      "kDay = CAST(CAST(strftime('%d', 2415018.5 + Date) AS INTEGER) AS TEXT), "
      "kDayOfYear = CAST(CAST(strftime('%j', 2415018.5 + Date) AS INTEGER) AS TEXT); COMMIT";
  char* error = nullptr;
  if (sqlite3_exec(FDb, keys, nullptr, nullptr, &error) != SQLITE_OK && FError.empty())
    FError = std::string(error != nullptr ? error : "?") + " making the keys";
  sqlite3_free(error);
}

// The SQL text of a field's member key: a date part as its number, a text
// as it is, a number with four decimals. False for a field SQL has not.
bool TWalkOracle::FieldExpr(const TpvxSliceField* AField, std::string& AExpr) const {
  if (auto* part = dynamic_cast<const TpvxSliceDateSplitCubeField*>(AField)) {
    switch (part->DateType()) {
      case odt_Year: AExpr = "kYear"; return true;
      case odt_Quarter: AExpr = "kQuarter"; return true;
      case odt_Month: AExpr = "kMonth"; return true;
      case odt_Day: AExpr = "kDay"; return true;
      case odt_DayOfYear: AExpr = "kDayOfYear"; return true;
      default: return false;
    }
  }
  if (dynamic_cast<const TpvxCommonUVSliceCubeField*>(AField) == nullptr ||
      dynamic_cast<const TpvxSliceAttributeCubeField*>(AField) != nullptr)
    return false;
  const std::string name = AField->GetFieldName();
  if (IsText(name)) {
    AExpr = name;
    return true;
  }
  if (IsNumber(name) || name == "Date") {
    AExpr = "k" + name;
    return true;
  }
  return false;
}

std::string TWalkOracle::KeyOf(const TpvxSliceField* AField, int32_t AUVIndex) const {
  const Variant v = AField->GetUVValue(AUVIndex);
  if (dynamic_cast<const TpvxSliceDateSplitCubeField*>(AField) != nullptr) return std::to_string(v.AsInteger());
  if (IsText(AField->GetFieldName())) return v.AsString();
  return Fixed4(v.AsDouble());
}

bool TWalkOracle::Prepare(const TpvxSlice& ASlice, std::string& AWhy) {
  const TpvxCube* cube = ASlice.Cube();
  if (cube == nullptr || !cube->Active()) {
    AWhy = "no cube open";
    return false;
  }
  // A new set of records: another example, or a batch appended.
  const std::string key = cube->Caption() + "|" + std::to_string(cube->RecordCount());
  if (key != FRowsKey) {
    FRowsKey = key;
    FIdentifyWhy.clear();
    if (Identify(ASlice, FIdentifyWhy)) Fill();
  }
  if (FFamily < 0) {
    AWhy = FIdentifyWhy.empty() ? "not an orders example" : FIdentifyWhy;
    return false;
  }
  // The screen's filters: the values each field leaves out, the WHERE
  // made again only when they changed.
  std::vector<TFilter> filters;
  for (int32_t i = 0; i < ASlice.GetSliceFieldCount(); ++i) {
    const TpvxSliceField* f = ASlice.GetSliceField(i);
    const int32_t n = f->GetUVCount();
    TFilter k;
    for (int32_t uv = 0; uv < n; ++uv)
      if (!f->GetUVFilterOf(uv)) k.Out.push_back(uv);
    if (k.Out.empty()) continue;
    k.Field = f;
    k.Name = f->GetFieldName() + "|" + typeid(*f).name();
    k.Count = n;
    if (auto* part = dynamic_cast<const TpvxSliceDateSplitCubeField*>(f)) k.Name += std::to_string(part->DateType());
    filters.push_back(std::move(k));
  }
  FGroupExprs.clear();
  if (filters != FFilters) MakeWhere(std::move(filters));
  AWhy = FWhereWhy;
  return FWhereWhy.empty();
}

void TWalkOracle::MakeWhere(std::vector<TFilter> AFilters) {
  FFilters = std::move(AFilters);
  FWhere.clear();
  FWhereWhy.clear();
  for (const TFilter& k : FFilters) {
    std::string expr;
    if (!FieldExpr(k.Field, expr)) {
      FWhereWhy = "a filter SQL cannot state";
      return;
    }
    const bool listIn = k.Count - static_cast<int32_t>(k.Out.size()) <= static_cast<int32_t>(k.Out.size());
    std::string list;
    size_t o = 0;
    for (int32_t uv = 0; uv < k.Count; ++uv) {
      const bool out = o < k.Out.size() && k.Out[o] == uv;
      o += out;
      if (out != listIn) list += (list.empty() ? "" : ",") + Quoted(KeyOf(k.Field, uv));
    }
    FWhere += std::string(FWhere.empty() ? "" : " AND ") +
              (list.empty() ? std::string("0") : expr + (listIn ? " IN (" : " NOT IN (") + list + ")");
  }
  // The answers under a few filters before are kept for when they come back.
  if (FCache->size() > 16) FCache->clear();
}

// The key of a field with groups: each group's values become the group's
// key. Made once per check, as the groups may change between steps.
const std::string& TWalkOracle::GroupExpr(const TpvxSliceField* AField, const std::string& AExpr) {
  auto [it, made] = FGroupExprs.emplace(AField, std::string());
  if (!made) return it->second;
  // A group without values (just made from the field's menu) has no WHEN
  // of its own; with none at all the key is the value's.
  std::string whens;
  for (int32_t g = 0; g < AField->GetGroupCount(); ++g) {
    std::string list;
    for (int32_t o = 0; o < AField->GetGroupUVCount(g); ++o)
      list += (list.empty() ? "" : ",") + Quoted(KeyOf(AField, AField->GetGroupUVIndexByOrder(g, o)));
    if (!list.empty()) whens += " WHEN " + AExpr + " IN (" + list + ") THEN 'G" + std::to_string(g) + "'";
  }
  it->second = whens.empty() ? AExpr : "CASE" + whens + " ELSE " + AExpr + " END";
  return it->second;
}

// The members on the way from a node up to its axis' first level, each
// with the SQL text of its level's key; a member of a group's sub-level
// without a value of its own (the group's or the value's total) adds none.
bool TWalkOracle::PathOf(const TpvxAxisContainer* AAxis, int16_t ALevel, int32_t AIndex, std::vector<TLevelKey>& AOut,
                         std::string& AWhy, int16_t AStopLevel, bool AOthers) {
  const TpvxAxisTree& tree = AAxis->AxisTree();
  const TpvxAxisSourceTree* source = AAxis->SourceTree();
  for (int16_t l = ALevel; l >= AStopLevel; --l) {
    if (source == nullptr || l >= tree.LevelCount() || l >= source->LevelCount() || AIndex < 0 ||
        AIndex >= tree.Level(l).Count) {
      AWhy = "a node outside the axis tree";
      return false;
    }
    const TpvxAxisTreeNode& node = tree.Level(l).Nodes[static_cast<size_t>(AIndex)];
    const TpvxSourceTreeLevel& s = source->Level(l);
    const auto type = s.NodeType[static_cast<size_t>(node.SSelfNode)];
    const int32_t index = s.Index[static_cast<size_t>(node.SSelfNode)];
    const TpvxSliceField* f = FieldOf(AAxis->FieldOfLevel(l));
    const int32_t parent = node.IndParent;
    AIndex = node.IndParent;
    if (type == pvATNT_EmptyValue) continue;
    if (type == pvATNT_OtherValue && !AOthers) {
      AWhy = "a Top-N's others member";
      return false;
    }
    std::string expr;
    if (f == nullptr || !FieldExpr(f, expr)) {
      AWhy = "a field SQL has not on an axis";
      return false;
    }
    TLevelKey k;
    if (type == pvATNT_OtherValue) {
      // The members the top keeps under the same parent: the others stand
      // for the rest.
      if (s.LevelType == pvATLT_HasGroup || f->GetGroupCount() > 0) {
        AWhy = "a Top-N's others member of a field with groups";
        return false;
      }
      for (int32_t j = 0; j < tree.Level(l).Count; ++j) {
        const TpvxAxisTreeNode& sibling = tree.Level(l).Nodes[static_cast<size_t>(j)];
        if (l > 0 && sibling.IndParent != parent) continue;
        if (s.NodeType[static_cast<size_t>(sibling.SSelfNode)] != pvATNT_SimpleValue) continue;
        k.NotIn += (k.NotIn.empty() ? "" : ",") + Quoted(KeyOf(f, s.Index[static_cast<size_t>(sibling.SSelfNode)]));
      }
      k.Expr = expr;
      k.Key = "(others)";
      k.Others = true;
      AOut.push_back(std::move(k));
      continue;
    }
    k.Key = type == pvATNT_GroupValue ? "G" + std::to_string(index) : KeyOf(f, index);
    if (type == pvATNT_GroupValue || s.LevelType == pvATLT_HasGroup) {
      k.Expr = GroupExpr(f, expr);
    } else {
      k.Expr = expr;
    }
    AOut.push_back(std::move(k));
  }
  return true;
}

// The aggregates of AColumn for every combination of the path's keys under
// the screen's filters, one query per shape and column, kept until the
// filters or the records change. The combination's text is the keys
// joined by char(31), in the path's order.
const TWalkOracle::TShape& TWalkOracle::Shape(const std::string& AColumn, const std::vector<TLevelKey>& APath) {
  std::string keys;
  for (const TLevelKey& k : APath) keys += (keys.empty() ? "" : " || char(31) || ") + ("(" + k.Expr + ")");
  if (keys.empty()) keys = "''";
  std::map<std::string, TShape>& shapes = (*FCache)[FWhere];
  auto it = shapes.find(AColumn + "|" + keys);
  if (it != shapes.end()) return it->second;
  it = shapes.emplace(AColumn + "|" + keys, TShape()).first;
  const std::string& c = AColumn;
  const std::string sql = "SELECT " + keys + ", COUNT(*), SUM(" + c + "), MIN(" + c + "), MAX(" + c + "), SUM(" + c +
                          " * " + c + ") FROM orders" + (FWhere.empty() ? "" : " WHERE " + FWhere) + " GROUP BY 1";
  sqlite3_stmt* q = nullptr;
  // A query SQLite refuses is the walker's own fault: it would answer
  // "no orders" for every cell.
  if (sqlite3_prepare_v2(FDb, sql.c_str(), -1, &q, nullptr) != SQLITE_OK)
    FError = std::string(sqlite3_errmsg(FDb)) + " in " + sql;
  if (q != nullptr) {
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
      const unsigned char* k = sqlite3_column_text(q, 0);
      TAggregate& a = it->second[k != nullptr ? reinterpret_cast<const char*>(k) : ""];
      a.Count = sqlite3_column_int64(q, 1);
      a.Sum = sqlite3_column_double(q, 2);
      a.Min = sqlite3_column_double(q, 3);
      a.Max = sqlite3_column_double(q, 4);
      a.Squares = sqlite3_column_double(q, 5);
    }
    if (rc != SQLITE_DONE) FError = std::string(sqlite3_errmsg(FDb)) + " in " + sql;
  }
  sqlite3_finalize(q);
  return it->second;
}

const TWalkOracle::TAggregate* TWalkOracle::OthersAggregate(const std::string& AColumn,
                                                            const std::vector<TLevelKey>& APath) {
  std::string where = FWhere;
  // (With no member in the top the others are all of them.)
  for (const TLevelKey& k : APath)
    where +=
        std::string(where.empty() ? "" : " AND ") + (!k.Others         ? "(" + k.Expr + ") = " + Quoted(k.Key)
                                                     : k.NotIn.empty() ? std::string("1")
                                                                       : "(" + k.Expr + ") NOT IN (" + k.NotIn + ")");
  const std::string& c = AColumn;
  const std::string sql = "SELECT COUNT(*), SUM(" + c + "), MIN(" + c + "), MAX(" + c + "), SUM(" + c + " * " + c +
                          ") FROM orders" + (where.empty() ? "" : " WHERE " + where);
  std::map<std::string, TShape>& shapes = (*FCache)[FWhere];
  auto it = shapes.find(sql);
  if (it != shapes.end()) return &it->second[""];
  TAggregate& a = shapes[sql][""];
  sqlite3_stmt* q = nullptr;
  if (sqlite3_prepare_v2(FDb, sql.c_str(), -1, &q, nullptr) != SQLITE_OK)
    FError = std::string(sqlite3_errmsg(FDb)) + " in " + sql;
  if (q != nullptr && sqlite3_step(q) == SQLITE_ROW) {
    a.Count = sqlite3_column_int64(q, 0);
    a.Sum = sqlite3_column_double(q, 1);
    a.Min = sqlite3_column_double(q, 2);
    a.Max = sqlite3_column_double(q, 3);
    a.Squares = sqlite3_column_double(q, 4);
  }
  sqlite3_finalize(q);
  return &a;
}

// The path's own combination's aggregates.
const TWalkOracle::TAggregate* TWalkOracle::Aggregate(const std::string& AColumn, const std::vector<TLevelKey>& APath) {
  for (const TLevelKey& k : APath)
    if (k.Others) return OthersAggregate(AColumn, APath);
  std::string member;
  for (size_t i = 0; i < APath.size(); ++i) member += (i == 0 ? "" : "\x1f") + APath[i].Key;
  const TShape& shape = Shape(AColumn, APath);
  static const TAggregate none;
  const auto found = shape.find(member);
  return found == shape.end() ? &none : &found->second;
}

bool TWalkOracle::MembersUnder(const TpvxAxisContainer* AAxis, int16_t ALevel, int32_t AParent,
                               const std::string& AColumn, std::map<std::string, TAggregate>& AOut, std::string& AWhy) {
  AOut.clear();
  const TpvxAxisSourceTree* source = AAxis->SourceTree();
  if (source == nullptr || ALevel < 0 || ALevel >= source->LevelCount()) {
    AWhy = "a level outside the axis tree";
    return false;
  }
  std::vector<TLevelKey> path(1);
  const TpvxSliceField* f = FieldOf(AAxis->FieldOfLevel(ALevel));
  if (f == nullptr || !FieldExpr(f, path[0].Expr)) {
    AWhy = "a field SQL has not on an axis";
    return false;
  }
  if (source->Level(ALevel).LevelType == pvATLT_HasGroup || f->GetGroupCount() > 0) {
    AWhy = "a field with groups";
    return false;
  }
  if (ALevel > 0 && !PathOf(AAxis, static_cast<int16_t>(ALevel - 1), AParent, path, AWhy)) return false;
  std::string parent;
  for (size_t i = 1; i < path.size(); ++i) parent += "\x1f" + path[i].Key;
  for (const auto& [combination, aggregate] : Shape(AColumn, path)) {
    // The member's key first, then the parent's keys (SQLite joins them
    // with char(31) whatever they hold).
    const size_t end = path.size() == 1 ? combination.size() : combination.find('\x1f');
    if (end == std::string::npos) continue;
    if (path.size() == 1 || combination.compare(end, std::string::npos, parent) == 0)
      AOut[combination.substr(0, end)] = aggregate;
  }
  if (!FError.empty()) {
    AWhy = "the walker's own query fails: " + FError;
    return false;
  }
  return true;
}

bool TWalkOracle::NodeKey(const TpvxAxisContainer* AAxis, int16_t ALevel, int32_t AIndex, std::string& AKey,
                          std::string& AWhy) {
  std::vector<TLevelKey> path;
  if (!PathOf(AAxis, ALevel, AIndex, path, AWhy, ALevel)) return false;
  if (path.empty()) {
    AWhy = "a node without a value";
    return false;
  }
  AKey = path[0].Key;
  return true;
}

std::string TWalkOracle::ColumnOf(const TWalkCell& ACell, std::string& AWhy) {
  const TpvxSliceField* field = ACell.Measure->SliceField();
  if (ACell.Function == af_Count) return "1";
  if (IsNumber(field->GetFieldName()) && dynamic_cast<const TpvxCommonUVSliceCubeField*>(field) != nullptr)
    return field->GetFieldName();
  AWhy = "a measure over a field of texts or dates";
  return {};
}

bool WalkCellOf(const TpvxSlice& ASlice, int32_t ACol, int32_t ARow, TWalkCell& ACell, std::string& AWhy) {
  TWalkCell& c = ACell;
  if (!ASlice.ColRowToDataCellPos(ACol, ARow, c.BaseLevel, c.SecondLevel, c.BaseIndex, c.SecondIndex, c.MeasureIndex,
                                  c.BaseAdd, c.SecondAdd)) {
    AWhy = "no data cell";
    return false;
  }
  return WalkCellAt(ASlice, ACell, AWhy);
}

bool WalkCellAt(const TpvxSlice& ASlice, TWalkCell& ACell, std::string& AWhy) {
  TWalkCell& c = ACell;
  const TpvxMeasuresContainer* mc = ASlice.MeasuresContainer();
  if (c.MeasureIndex < 0 || c.MeasureIndex >= mc->GetCount()) {
    AWhy = "no measure";
    return false;
  }
  const TpvxMeasureField* m = mc->GetMeasure(c.MeasureIndex);
  c.Measure = m;
  c.BaseIsX = mc->BaseAxisIsX();
  c.Base = c.BaseIsX ? ASlice.XAxisContainer() : ASlice.YAxisContainer();
  c.Second = c.BaseIsX ? ASlice.YAxisContainer() : ASlice.XAxisContainer();
  const bool total =
      c.BaseLevel < c.Base->AxisTree().LevelCount() - 1 || c.SecondLevel < c.Second->AxisTree().LevelCount() - 1;
  c.Function = m->AgrFunc();
  if (c.BaseAdd >= 0) {
    c.Function = c.Base->GetAdditionalTotalFunctionInLevel(c.BaseLevel, c.BaseAdd);
  } else if (c.SecondAdd >= 0) {
    c.Function = c.Second->GetAdditionalTotalFunctionInLevel(c.SecondLevel, c.SecondAdd);
  } else if (total && m->UseDifferentAggForTotals()) {
    c.Function = m->AgrFuncForTotals();
  }
  const TpvxAgrFunc f = c.Function;
  if (c.BaseAdd >= 0 && c.SecondAdd >= 0)
    AWhy = "the crossing of two additional totals";
  else if (m->GetCalculated() ||
           (c.BaseAdd < 0 && c.SecondAdd < 0 && total && m->GetCalculatedTotals() && m->UseDifferentAggForTotals()))
    AWhy = "a calculated measure";
  else if (!m->FilterScriptFunction().empty())
    AWhy = "a measure with a filter procedure";
  else if (f != af_Sum && f != af_Count && f != af_Min && f != af_Max && f != af_Avg && !WalkIsVariance(f))
    AWhy = "an aggregate other than sum, count, min, max, average or a variance";
  else if (total && m->CalcTotalsOnTotals() && f != af_Sum && f != af_Min && f != af_Max)
    AWhy = "totals computed on totals";
  else if (m->SliceField() == nullptr)
    AWhy = "a measure without a field";
  return AWhy.empty();
}

bool WalkAggregateOf(TpvxAgrFunc AFunction, int64_t ACount, double ASum, double AMin, double AMax, double ASquares,
                     double& AValue, std::string& AWhy) {
  const double n = static_cast<double>(ACount);
  switch (AFunction) {
    case af_Sum: AValue = ASum; return true;
    case af_Count: AValue = n; return true;
    case af_Min: AValue = AMin; return true;
    case af_Max: AValue = AMax; return true;
    case af_Avg: AValue = ACount > 0 ? ASum / n : 0; return true;
    default: {
      // The variances from the sums of the values and of their squares:
      // the plain ones divide by n - 1, those with the S by n.
      const bool sample = AFunction == af_Variance || AFunction == af_StdDev;
      if (ACount < (sample ? 2 : 1)) {
        AWhy = "a variance of too few records";
        return false;
      }
      const double v = std::max(0.0, (ASquares - ASum * ASum / n) / (sample ? n - 1 : n));
      AValue = AFunction == af_StdDev || AFunction == af_StdDevS ? std::sqrt(v) : v;
      return true;
    }
  }
}

TWalkAnswer TWalkOracle::Answer(const TpvxSlice& ASlice, int32_t ACol, int32_t ARow) {
  TWalkAnswer r;
  TWalkCell c;
  if (!WalkCellOf(ASlice, ACol, ARow, c, r.Why)) return r;
  return AnswerAt(c);
}

TWalkAnswer TWalkOracle::AnswerAt(const TWalkCell& c) {
  TWalkAnswer r;
  const std::string column = ColumnOf(c, r.Why);
  if (column.empty()) return r;
  // A filtering Top-N takes the records of the members outside it out of
  // the slice: the totals above its level hold only those in the top.
  const std::pair<const TpvxAxisContainer*, int16_t> levels[] = {{c.Base, c.BaseLevel}, {c.Second, c.SecondLevel}};
  for (const auto& [axis, level] : levels)
    for (int32_t i = 0; i < axis->Fields()->Count(); ++i) {
      const TpvxTopNProcessor* p = (*axis->Fields())[i]->TopNProcessor();
      if (p != nullptr && p->Active() && !p->CreateOthers() && level < axis->GetLevelOfRegionFieldAbs(i)) {
        r.Why = "a total above a filtering Top-N";
        return r;
      }
    }
  std::vector<TLevelKey> path;
  if (!PathOf(c.Base, c.BaseLevel, c.BaseIndex, path, r.Why, 0, true) ||
      !PathOf(c.Second, c.SecondLevel, c.SecondIndex, path, r.Why, 0, true))
    return r;
  for (const TLevelKey& k : path) r.Others |= k.Others;
  const bool others = r.Others;
  const TAggregate* a = Aggregate(column, path);
  if (!FError.empty()) {
    r.Fault = FError;
    r.Why = "the walker's own query fails";
    return r;
  }
  r.Count = a->Count;
  if (!WalkAggregateOf(c.Function, a->Count, a->Sum, a->Min, a->Max, a->Squares, r.Value, r.Why)) return r;
  r.Known = true;
  // The variances are compared with a relative margin (rounding).
  if (WalkIsVariance(c.Function)) r.Margin = 1e-6 * std::max(1.0, std::fabs(r.Value));
  for (const TLevelKey& k : path) r.Member += (r.Member.empty() ? "" : " / ") + k.Key;
  r.Member = std::string(FuncName(c.Function)) + " of " + c.Measure->Caption() + " at " +
             (r.Member.empty() ? "the grand total" : r.Member);
  if (others) r.Member += " (the others: the members outside the top)";
  r.Member += " (cell " + std::to_string(c.BaseLevel) + "," + std::to_string(c.SecondLevel) + "," +
              std::to_string(c.BaseIndex) + "," + std::to_string(c.SecondIndex) + "," + std::to_string(c.MeasureIndex) +
              "," + std::to_string(c.BaseAdd) + "," + std::to_string(c.SecondAdd) + " of the " +
              (c.BaseIsX ? "columns" : "rows") + " by the " + (c.BaseIsX ? "rows" : "columns") + ")";
  return r;
}

bool TWalkOracle::Agrees(const TWalkAnswer& AAnswer, bool AEmpty, double AValue) {
  if (AEmpty) return AAnswer.Count == 0;
  if (AAnswer.Count == 0) return AValue == 0;
  return std::fabs(AValue - AAnswer.Value) <= AAnswer.Margin + 1e-9 * std::fabs(AAnswer.Value);
}
