// The oracle's SQL: the records that pass a view's filters (and its Top-N
// conditions, ranked on the cells of the records before them), and the
// aggregates of every measure for every pair of levels of the two axes.
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "support_oracle_expect.h"

namespace oracle {

namespace {

// Works out from SQL what cells a view should show. The records that pass the filters go into a
// temporary table p with a key column for each axis level; Top-N conditions then relabel or delete
// rows of p, and grouping p by every pair of level depths, grand totals included, gives the cells.
// So MakePassing comes first, then ApplyTopN, then QueryPairs, each reading the p that the one
// before left. One integer column holds all kinds of key: 0 and up are values, -1 is Others, -10
// and below are groups.
constexpr int32_t kOtherKey = -1;
constexpr int32_t kGroupBase = -10;

// Group keys count down from -10, so -12 is group 2.
TKey KeyOf(int64_t AKey) {
  if (AKey >= 0) return {TKey::Value, static_cast<int32_t>(AKey)};
  if (AKey == kOtherKey) return {TKey::Other, 0};
  return {TKey::Group, static_cast<int32_t>(kGroupBase - AKey)};
}

// The inverse of KeyOf: group 2 becomes -12 again. Any other type gets -5, which no value, Others
// or group key uses.
int64_t KeyNumber(const TKey& AKey) {
  switch (AKey.Type) {
    case TKey::Value: return AKey.Id;
    case TKey::Other: return kOtherKey;
    case TKey::Group: return kGroupBase - AKey.Id;
    default: return -5;
  }
}

std::string List(const std::vector<int32_t>& AIds) {
  std::string s;
  for (int32_t i : AIds) s += (s.empty() ? "" : ",") + std::to_string(i);
  return s;
}

// The results of these depend on the order of records, so they are left out of the grouped query
// and filled in by QueryOrdered.
bool IsOrdered(TpvxAgrFunc F) { return F == af_FirstValue || F == af_LastValue || F == af_ListOfUnique; }
bool IsVariance(TpvxAgrFunc F) { return F == af_Variance || F == af_StdDev || F == af_VarianceS || F == af_StdDevS; }

}  // namespace

// True when two numbers may differ by rounding alone: 10 and 10.15 with margins of 0.1 each are
// near, as 0.15 is within 0.2. Two exact numbers are never near, not even 5 and 5, so a true tie
// is not taken for a doubtful one. An infinite margin is near every number.
bool TValue::Near(const TValue& A) const {
  if (Type != Number || A.Type != Number || (Margin == 0 && A.Margin == 0)) return false;
  if (std::isinf(Margin) || std::isinf(A.Margin)) return true;
  return std::fabs(Num - A.Num) <= Margin + A.Margin;
}

std::string TValue::Show() const {
  char b[64];
  switch (Type) {
    case None: return "no cell";
    case Empty: return "empty";
    case Text: return "'" + Str + "'";
    // Seventeen digits tell any two different doubles apart, so a difference in the last bit shows
    // in a message.
    default: std::snprintf(b, sizeof b, "%.17g", Num); return b;
  }
}

// The order of types is that of the enum, so its members cannot be moved freely. Margins play no
// part here; NaN is neither less nor greater than a number and so compares as equal.
int CompareValues(const TValue& A, const TValue& B) {
  // No cell, then an empty value, then numbers, then texts.
  if (A.Type != B.Type) return A.Type < B.Type ? -1 : 1;
  if (A.Type == TValue::Text) return A.Str < B.Str ? -1 : A.Str > B.Str ? 1 : 0;
  if (A.Type == TValue::Number) return A.Num < B.Num ? -1 : A.Num > B.Num ? 1 : 0;
  return 0;
}

void TExpected::Exec(const std::string& ASql) {
  char* error = nullptr;
  if (sqlite3_exec(FDb, ASql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    // The message belongs to SQLite, so it is copied before it is freed. The exception is not a
    // TMismatch: a broken query is not a wrong cell.
    const std::string e = error != nullptr ? error : "?";
    sqlite3_free(error);
    throw std::runtime_error("the oracle's own SQL fails: " + e + " in " + ASql);
  }
}

// With groups {3,5}, {} and {7} on column 2 the result is CASE WHEN k2 IN (3,5) THEN -10 WHEN k2
// IN (7) THEN -12 ELSE k2 END. The empty group adds no branch but keeps its number. A field that
// shows the members of groups takes the plain key.
std::string TExpected::LevelKey(const TAxisView& AAxis, int32_t ALevel) const {
  const TAxisFieldView& f = AAxis.Fields[static_cast<size_t>(ALevel)];
  const std::string k = "k" + std::to_string(f.Column);
  const auto& groups = FView.Groups[static_cast<size_t>(f.Column)];
  if (groups.empty() || f.GroupMembers) return k;
  std::string whens;
  for (size_t g = 0; g < groups.size(); ++g)
    if (!groups[g].second.empty())
      whens += " WHEN " + k + " IN (" + List(groups[g].second) + ") THEN " +
               std::to_string(kGroupBase - static_cast<int32_t>(g));
  return whens.empty() ? k : "CASE" + whens + " ELSE " + k + " END";
}

// The shorter list is written: of 10 values, 3 excluded give NOT IN with 3 ids and 8 excluded give
// IN with the 2 left. The excluded ids must be sorted, as the search for the rest is a binary one.
std::string TExpected::Where() const {
  std::string where;
  for (size_t c = 0; c < FView.Excluded.size(); ++c) {
    const std::vector<int32_t>& out = FView.Excluded[c];
    if (out.empty()) continue;
    const size_t all = FData.Columns[c].Values.size();
    std::string cond;
    if (out.size() >= all) {
      // With every value excluded no record passes, and a constant false says so without an empty
      // list.
      cond = "0";
    } else if (out.size() * 2 <= all) {
      cond = "k" + std::to_string(c) + " NOT IN (" + List(out) + ")";
    } else {
      std::vector<int32_t> in;
      for (int32_t i = 0; i < static_cast<int32_t>(all); ++i)
        if (!std::binary_search(out.begin(), out.end(), i)) in.push_back(i);
      cond = "k" + std::to_string(c) + " IN (" + List(in) + ")";
    }
    where += (where.empty() ? " WHERE " : " AND ") + cond;
  }
  return where;
}

// Level keys are copied into x0, x1 and y0, y1 columns of their own, so that a Top-N can overwrite
// them while the k columns still tell the real values apart. A table of kept members left by an
// earlier view is dropped too.
void TExpected::MakePassing() {
  std::string select = "SELECT rid";
  for (size_t l = 0; l < FView.X.Fields.size(); ++l)
    select += ", " + LevelKey(FView.X, static_cast<int32_t>(l)) + " AS x" + std::to_string(l);
  for (size_t l = 0; l < FView.Y.Fields.size(); ++l)
    select += ", " + LevelKey(FView.Y, static_cast<int32_t>(l)) + " AS y" + std::to_string(l);
  for (size_t c = 0; c < FData.Columns.size(); ++c) select += ", v" + std::to_string(c) + ", k" + std::to_string(c);
  Exec("DROP TABLE IF EXISTS p; DROP TABLE IF EXISTS kept; CREATE TEMP TABLE p AS " + select + " FROM t" + Where());
}

// ACount must equal the number of columns appended, because QueryPair places the next measure by
// it and MeasureValue reads the columns in this order. A measure that is calculated or ordered
// adds none.
std::string TExpected::MeasureColumns(int32_t AMeasure, int& ACount) const {
  const TMeasureView& m = FView.Measures[static_cast<size_t>(AMeasure)];
  const std::string v = "v" + std::to_string(m.Column);
  ACount = 0;
  if (m.Calculated || IsOrdered(m.Func)) return "";
  if (m.Column < 0) {
    ACount = 1;
    return ", COUNT(*)";
  }
  // 64-bit integers: SQLite's SUM stops at an overflow, TOTAL goes on in
  // doubles (and the column's sums are held within a margin).
  const bool wide = FData.Columns[static_cast<size_t>(m.Column)].Type == pvdt_LargeInteger;
  const std::string sum = wide ? "TOTAL(" : "SUM(";
  switch (m.Func) {
    case af_Sum:
      // The second column, the sum of the absolute values, is there to size the rounding margin.
      ACount = 2;
      // TOTAL of no value is 0, where the sum of none is null.
      return ", " + (wide ? "CASE WHEN COUNT(" + v + ") > 0 THEN TOTAL(" + v + ") END" : "SUM(" + v + ")") + ", " +
             sum + "ABS(" + v + "))";
    case af_Count: ACount = 1; return ", COUNT(" + v + ")";
    case af_Min: ACount = 1; return ", MIN(" + v + ")";
    case af_Max: ACount = 1; return ", MAX(" + v + ")";
    case af_Avg:
      ACount = 3;
      return ", " + (wide ? "TOTAL(" + v + ") / COUNT(" + v + ")" : "AVG(" + v + ")") + ", " + sum + "ABS(" + v +
             ")), COUNT(" + v + ")";
    case af_Mul: ACount = 1; return ", pv_mul(" + v + ")";
    case af_CountOfUnique: ACount = 1; return ", COUNT(DISTINCT " + v + ")";
    default:
      if (IsVariance(m.Func)) {
        ACount = 4;
        return ", COUNT(" + v + "), " + sum + v + "), " + sum + v + " * " + v + "), " + sum + "ABS(" + v + "))";
      }
      return "";
  }
}

// AFirst is where the measure's columns begin in the row. The value starts as empty and stays so
// when the aggregate is null.
TValue TExpected::MeasureValue(int32_t AMeasure, const std::vector<double>& ANums,
                               const std::vector<std::string>& ATexts, const std::vector<int>& ATypes,
                               int AFirst) const {
  const TMeasureView& m = FView.Measures[static_cast<size_t>(AMeasure)];
  TValue r;
  r.Type = TValue::Empty;
  auto null = [&](int i) { return ATypes[static_cast<size_t>(AFirst + i)] == SQLITE_NULL; };
  auto num = [&](int i) { return ANums[static_cast<size_t>(AFirst + i)]; };
  auto number = [&](double AValue, double AMargin) {
    r.Type = TValue::Number;
    r.Num = AValue;
    r.Margin = AMargin;
  };
  const bool exact = m.Column < 0 || FData.Columns[static_cast<size_t>(m.Column)].Exact;
  if (m.Func == af_None) return r;
  // A count is a number even at 0, unlike a count of unique values, which stays empty at 0.
  if (m.Column < 0 || m.Func == af_Count) {
    number(num(0), 0);
    return r;
  }
  switch (m.Func) {
    case af_Sum:
      // The margin follows the absolute values, not the sum: 1e6 and -1e6 cancel to 0, but their
      // rounding errors keep the size of the terms. Absolute values of 2e6 in all allow 2e-4.
      if (!null(0)) number(num(0), exact ? 0 : 1e-10 * num(1));
      break;
    case af_Min:
    case af_Max:
      if (null(0)) break;
      if (ATypes[static_cast<size_t>(AFirst)] == SQLITE_TEXT) {
        r.Type = TValue::Text;
        r.Str = ATexts[static_cast<size_t>(AFirst)];
      } else {
        number(num(0), 0);
      }
      break;
    case af_Avg:
      // This is the margin of the sum divided by the count, and the lower bound of 1 keeps the
      // divisor from being zero.
      if (!null(0)) number(num(0), 1e-10 * num(1) / std::max(num(2), 1.0));
      break;
    // An ordinary product gets a relative margin, 5e-8 for 50. One above 1e300 or below 1e-300 in
    // size, zero included, gets an infinite margin and so is near every number.
    case af_Mul:
      // A product beyond the doubles' range (or NaN, from infinity times 0)
      // depends on the order of its factors: it orders against nothing.
      if (ATypes[static_cast<size_t>(AFirst)] == SQLITE_TEXT)
        number(std::nan(""), std::numeric_limits<double>::infinity());
      else if (!null(0))
        number(num(0), std::fabs(num(0)) > 1e300 || std::fabs(num(0)) < 1e-300 ? std::numeric_limits<double>::infinity()
                                                                               : 1e-9 * std::fabs(num(0)));
      break;
    case af_CountOfUnique:
      if (num(0) > 0) number(num(0), 0);
      break;
    default: {
      // The variances from the sums of the values and of their squares:
      // af_Variance and af_StdDev divide by n - 1, the S forms by n; fewer
      // than two values give 0.
      const double n = num(0), sum = num(1), squares = num(2);
      if (n < 2) {
        number(0, 0);
        break;
      }
      const bool sample = m.Func == af_Variance || m.Func == af_StdDev;
      const double div = sample ? n - 1 : n;
      // For 2, 4 and 6 the sum is 12 and the squares add up to 56, so 56 - 144 / 3 = 8, which
      // gives 4 when divided by n - 1 and 2.67 by n. Equal values can come out slightly below zero
      // by rounding, which the square root could not take.
      const double var = std::max(0.0, (squares - sum * sum / n) / div);
      // The difference above loses digits in proportion to the squares, so they set the margin,
      // and the constant keeps it above zero when all values are 0.
      const double margin = (1e-12 * squares + 1e-12) / div;
      // A root magnifies errors near zero: a variance that is wrong by 1e-12 may give a deviation
      // of 1e-6. Hence the root of the margin is added to a small relative part.
      if (m.Func == af_Variance || m.Func == af_VarianceS)
        number(var, margin);
      else
        number(std::sqrt(var), std::sqrt(margin) + 1e-9 * std::sqrt(var));
    }
  }
  return r;
}

// AX and AY are the deepest levels to group by, with -1 for the grand total of that axis. AX = 1
// and AY = 0 select x0, x1, y0 and the count of records, so the count is column 3 and the measures
// start at column 4.
void TExpected::QueryPair(int AX, int AY, TPairCells& ACells) {
  std::string keys;
  for (int l = 0; l <= AX; ++l) keys += (keys.empty() ? "" : ", ") + ("x" + std::to_string(l));
  for (int l = 0; l <= AY; ++l) keys += (keys.empty() ? "" : ", ") + ("y" + std::to_string(l));
  const int nkeys = AX + 1 + AY + 1;
  std::string sql = "SELECT " + (keys.empty() ? std::string() : keys + ", ") + "COUNT(*)";
  std::vector<int> first(FView.Measures.size(), 0);
  int columns = nkeys + 1;
  for (size_t m = 0; m < FView.Measures.size(); ++m) {
    int n = 0;
    sql += MeasureColumns(static_cast<int32_t>(m), n);
    // After three keys and the count, a sum with its two columns starts at 4 and the measure after
    // it at 6.
    first[m] = columns;
    columns += n;
  }
  sql += " FROM p" + (keys.empty() ? std::string() : " GROUP BY " + keys);
  sqlite3_stmt* q = nullptr;
  if (sqlite3_prepare_v2(FDb, sql.c_str(), -1, &q, nullptr) != SQLITE_OK)
    throw std::runtime_error(std::string("the oracle's own SQL fails: ") + sqlite3_errmsg(FDb) + " in " + sql);
  std::vector<double> nums(static_cast<size_t>(columns));
  std::vector<std::string> texts(static_cast<size_t>(columns));
  std::vector<int> types(static_cast<size_t>(columns));
  while (sqlite3_step(q) == SQLITE_ROW) {
    // Without GROUP BY an aggregate query returns one row even when p is empty; that row is no
    // cell.
    if (sqlite3_column_int64(q, nkeys) == 0) continue;
    for (int c = 0; c < columns; ++c) {
      types[static_cast<size_t>(c)] = sqlite3_column_type(q, c);
      nums[static_cast<size_t>(c)] = sqlite3_column_double(q, c);
      // SQLite's text pointer is good only until the next step, so the text is copied. Entries of
      // earlier rows may remain in texts, which is why types is looked at first.
      if (types[static_cast<size_t>(c)] == SQLITE_TEXT)
        texts[static_cast<size_t>(c)] = reinterpret_cast<const char*>(sqlite3_column_text(q, c));
    }
    TPath x, y;
    for (int l = 0; l <= AX; ++l) x.push_back(KeyOf(sqlite3_column_int64(q, l)));
    for (int l = 0; l <= AY; ++l) y.push_back(KeyOf(sqlite3_column_int64(q, AX + 1 + l)));
    std::vector<TValue> values(FView.Measures.size());
    for (size_t m = 0; m < FView.Measures.size(); ++m) {
      if (FView.Measures[m].Calculated) continue;
      values[m] = IsOrdered(FView.Measures[m].Func)
                      ? TValue{TValue::Empty, 0, "", 0}
                      : MeasureValue(static_cast<int32_t>(m), nums, texts, types, first[m]);
    }
    ACells.Cells[{x, y}] = std::move(values);
  }
  sqlite3_finalize(q);
  // This waits until the cells exist, because QueryOrdered fills in cells and never adds any.
  for (size_t m = 0; m < FView.Measures.size(); ++m)
    if (!FView.Measures[m].Calculated && IsOrdered(FView.Measures[m].Func))
      QueryOrdered(AX, AY, static_cast<int32_t>(m), ACells);
}

// The first or last value in record order, or the list of the distinct
// values in the order they first came: a query of their own.
void TExpected::QueryOrdered(int AX, int AY, int32_t AMeasure, TPairCells& ACells) {
  const TMeasureView& m = FView.Measures[static_cast<size_t>(AMeasure)];
  const std::string c = std::to_string(m.Column);
  std::string keys;
  for (int l = 0; l <= AX; ++l) keys += "x" + std::to_string(l) + ", ";
  for (int l = 0; l <= AY; ++l) keys += "y" + std::to_string(l) + ", ";
  // For the first and last value this leans on a rule of SQLite: next to a single MIN or MAX, a
  // plain column comes from the row that holds it. The list groups by the value's key and sorts by
  // the lowest rid, so b, a, b gives "b, a".
  std::string sql;
  if (m.Func == af_ListOfUnique)
    sql = "SELECT " + keys + "v" + c + ", MIN(rid) AS r FROM p WHERE v" + c + " IS NOT NULL GROUP BY " + keys + "k" +
          c + " ORDER BY " + keys + "r";
  else
    sql = "SELECT " + keys + "v" + c + (m.Func == af_FirstValue ? ", MIN(rid)" : ", MAX(rid)") + " FROM p WHERE v" + c +
          " IS NOT NULL" + (keys.empty() ? "" : " GROUP BY " + keys.substr(0, keys.size() - 2));
  sqlite3_stmt* q = nullptr;
  if (sqlite3_prepare_v2(FDb, sql.c_str(), -1, &q, nullptr) != SQLITE_OK)
    throw std::runtime_error(std::string("the oracle's own SQL fails: ") + sqlite3_errmsg(FDb) + " in " + sql);
  const int nkeys = AX + 1 + AY + 1;
  const TKind kind = FData.Columns[static_cast<size_t>(m.Column)].Kind;
  while (sqlite3_step(q) == SQLITE_ROW) {
    if (sqlite3_column_type(q, nkeys) == SQLITE_NULL) continue;
    TPath x, y;
    for (int l = 0; l <= AX; ++l) x.push_back(KeyOf(sqlite3_column_int64(q, l)));
    for (int l = 0; l <= AY; ++l) y.push_back(KeyOf(sqlite3_column_int64(q, AX + 1 + l)));
    auto it = ACells.Cells.find({x, y});
    if (it == ACells.Cells.end()) continue;
    TValue& v = it->second[static_cast<size_t>(AMeasure)];
    Variant value;
    // The Variant gets the column's own type, since the text that VarToStr makes of it for a list
    // depends on that type.
    switch (kind) {
      case TKind::Text:
        value = Variant(std::string(reinterpret_cast<const char*>(sqlite3_column_text(q, nkeys))));
        break;
      case TKind::Int:
        value = FData.Columns[static_cast<size_t>(m.Column)].Type == pvdt_LargeInteger
                    ? Variant::FromInt64(sqlite3_column_int64(q, nkeys))
                    : Variant(static_cast<int>(sqlite3_column_int64(q, nkeys)));
        break;
      case TKind::Float: value = Variant(sqlite3_column_double(q, nkeys)); break;
      case TKind::Date: value = Variant::FromDate(sqlite3_column_double(q, nkeys)); break;
    }
    if (m.Func == af_ListOfUnique) {
      // The list's text is the platform's text of each value.
      v.Str = v.Type == TValue::Text ? v.Str + ", " + VarToStr(value) : VarToStr(value);
      v.Type = TValue::Text;
    } else if (kind == TKind::Text) {
      v.Type = TValue::Text;
      v.Str = value.AsString();
    } else {
      v.Type = TValue::Number;
      v.Num = value.AsDouble();
    }
  }
  sqlite3_finalize(q);
}

void TExpected::QueryPairs() {
  const int nx = static_cast<int>(FView.X.Fields.size()), ny = static_cast<int>(FView.Y.Fields.size());
  FYPairs = ny + 1;
  // One entry for each pair of depths, with -1 moved to 0: two levels on X and one on Y make 3 * 2
  // = 6 entries, the grand total at 0 and x = 1, y = 0 at 2 * 2 + 1 = 5.
  FPairs.assign(static_cast<size_t>((nx + 1) * (ny + 1)), TPairCells());
  for (int x = -1; x < nx; ++x)
    for (int y = -1; y < ny; ++y) QueryPair(x, y, FPairs[static_cast<size_t>((x + 1) * FYPairs + y + 1)]);
}

// The members of one Top-N level in the top: under each parent, those
// whose value of the condition's measure against the other axis' grand
// total is among the N largest (smallest) distinct values.
void TExpected::RankTopN(bool AX, int32_t ALevel, const TAxisFieldView& AField) {
  TPairCells cells;
  QueryPair(AX ? ALevel : -1, AX ? -1 : ALevel, cells);
  std::map<TPath, std::vector<std::pair<TValue, TPath>>> byParent;
  for (const auto& [key, values] : cells.Cells) {
    const TPath& path = AX ? key.first : key.second;
    const TValue& v = values[static_cast<size_t>(AField.TopNMeasure)];
    // Members without a value take no rank, so they never enter the kept list and are treated as
    // outside the top.
    if (v.Type != TValue::Number && v.Type != TValue::Text) continue;
    // The path without its last key is the parent, so each parent has a ranking of its own.
    byParent[TPath(path.begin(), path.end() - 1)].emplace_back(v, path);
  }
  std::vector<TPath> kept;
  for (auto& [parent, members] : byParent) {
    std::stable_sort(members.begin(), members.end(), [&](const auto& A, const auto& B) {
      const int c = CompareValues(A.first, B.first);
      return AField.TopNType == ttMax ? c > 0 : c < 0;
    });
    int32_t rank = 0;
    for (size_t i = 0; i < members.size(); ++i) {
      // Equal values share a rank: for 9, 9, 7, 5 and a count of 2 the ranks are 1, 1, 2, 3, and
      // three members are kept.
      if (i == 0 || CompareValues(members[i].first, members[i - 1].first) != 0) ++rank;
      // This stands before the break so that the first member beyond the top is also compared with
      // the last one kept. If rounding could swap neighbours, the case is left out rather than
      // judged.
      if (i > 0 && members[i].first.Near(members[i - 1].first))
        throw TMismatch("left out", "a Top-N over values equal but for rounding");
      if (rank > AField.TopNCount) break;
      kept.push_back(members[i].second);
    }
  }
  std::string cols, create = "DROP TABLE IF EXISTS kept; CREATE TEMP TABLE kept(";
  // The table gets one column for each level down to this one, because a member is known by its
  // whole path.
  for (int32_t l = 0; l <= ALevel; ++l) create += (l ? ", a" : "a") + std::to_string(l);
  Exec(create + ")");
  for (const TPath& k : kept) {
    std::string values;
    for (const TKey& key : k) values += (values.empty() ? "" : ", ") + std::to_string(KeyNumber(key));
    Exec("INSERT INTO kept VALUES(" + values + ")");
  }
  std::string match;
  const char* axis = AX ? "x" : "y";
  for (int32_t l = 0; l <= ALevel; ++l)
    match += (l ? " AND " : "") + ("kept.a" + std::to_string(l) + " = p." + axis + std::to_string(l));
  // The whole path is compared: the same member may be in the top under one parent and outside it
  // under another.
  const std::string outside = "NOT EXISTS (SELECT 1 FROM kept WHERE " + match + ")";
  // With Others the records stay in p under the key -1, so totals keep them and grouping merges
  // them into one member. Otherwise they are deleted and drop out of every total.
  if (AField.TopNOthers)
    Exec(std::string("UPDATE p SET ") + axis + std::to_string(ALevel) + " = " + std::to_string(kOtherKey) + " WHERE " +
         outside);
  else
    Exec("DELETE FROM p WHERE " + outside);
}

void TExpected::ApplyTopN() {
  struct TCondition {
    bool X;
    int32_t Level;
    TAxisFieldView Field;
  };
  std::vector<TCondition> conditions;
  // Conditions are collected from X before Y, and on each axis from the outer level inwards.
  for (bool x : {true, false}) {
    const TAxisView& a = x ? FView.X : FView.Y;
    for (size_t l = 0; l < a.Fields.size(); ++l)
      if (a.Fields[l].TopN) conditions.push_back({x, static_cast<int32_t>(l), a.Fields[l]});
  }
  if (conditions.empty()) return;
  // All conditions are examined before the first one touches p, so a case that is left out leaves
  // the table as MakePassing built it.
  for (const TCondition& c : conditions) {
    if (!c.Field.TopNOthers && conditions.size() > 1)
      throw TMismatch("left out", "a filtering Top-N beside another condition");
    if (c.Field.TopNMeasure < 0 || FView.Measures[static_cast<size_t>(c.Field.TopNMeasure)].Calculated)
      throw TMismatch("left out", "a Top-N by a measure SQL cannot state");
  }
  // Every condition ranks the cells of the records before any of them
  // acts; then each acts.
  for (const TCondition& c : conditions) RankTopN(c.X, c.Level, c.Field);
}

}  // namespace oracle
