// The walker's outside truth for the orders examples: the demo's seeded
// orders, made again by its generator into an SQLite table, and SQL's
// answer for a visible cell of a slice over them (the cell's members and
// the screen's filters as a WHERE clause, its measure's aggregate in SQL).
// What SQL cannot say the same way (a calculated measure, a percentage, a
// Top-N's others) is answered with why, so the walker can count it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/pvxtypes.h"

class TpvxSlice;
class TpvxSliceField;
class TpvxAxisContainer;
class TpvxMeasureField;
struct sqlite3;

// A visible data cell's value address, measure and the aggregate that made
// it.
struct TWalkCell {
  int16_t BaseLevel = 0, SecondLevel = 0, MeasureIndex = 0, BaseAdd = -1, SecondAdd = -1;
  int32_t BaseIndex = 0, SecondIndex = 0;
  bool BaseIsX = false;
  const TpvxAxisContainer *Base = nullptr, *Second = nullptr;
  const TpvxMeasureField* Measure = nullptr;
  TpvxAgrFunc Function = af_None;
};
// The cell at (ACol, ARow) when it is a plain aggregate of its measure's
// field over its records (sum, count, minimum, maximum, average or a
// variance); false with why for a calculated or filtered measure, totals
// on totals and the like.
bool WalkCellOf(const TpvxSlice& ASlice, int32_t ACol, int32_t ARow, TWalkCell& ACell, std::string& AWhy);
// The same for a cell given by its value address (its levels, indexes,
// measure and additional totals set in ACell), shown or not.
bool WalkCellAt(const TpvxSlice& ASlice, TWalkCell& ACell, std::string& AWhy);
// The aggregate AFunction of values given by their count, sum, extremes
// and sum of squares; false with why when it has none.
bool WalkAggregateOf(TpvxAgrFunc AFunction, int64_t ACount, double ASum, double AMin, double AMax, double ASquares,
                     double& AValue, std::string& AWhy);
bool WalkIsVariance(TpvxAgrFunc F);

// How two of SQL's figures of one aggregate compare as the program ranks,
// sorts and cuts them. SQL adds the values up in another order than the
// program, so two figures of a sum, an average or a variance within
// rounding of each other may be one value to the program or two: too
// close to tell, and what depends on their order is left out (counted as
// kWalkTooClose). Counts, minimums, maximums and sums of whole numbers
// are exact in any order and compare as they are.
enum class TWalkOrder { Less, Same, Greater, TooClose };
TWalkOrder WalkCompareFigures(double A, double B, TpvxAgrFunc AFunction, const std::string& AColumn);
extern const char* const kWalkTooClose;

struct TWalkAnswer {
  bool Known = false;
  std::string Why;       // when not known: why SQL gives no answer
  int64_t Count = 0;     // the records behind the cell
  double Value = 0;      // the aggregate, when Count > 0 (or 0 for a count)
  double Margin = 1e-6;  // how far the program's value may lie from it
  std::string Member;    // the cell's members and aggregate, for a message
  bool Others = false;   // a Top-N's others member is among them
  // SQLite's error when the walker's own query is wrong (a fault of the
  // walker, not of the program).
  std::string Fault;
};

class TWalkOracle {
public:
  TWalkOracle();
  ~TWalkOracle();
  TWalkOracle(const TWalkOracle&) = delete;
  TWalkOracle& operator=(const TWalkOracle&) = delete;

  // SQL's answers, kept with their table: WHERE -> the column and the keys'
  // expression -> members (joined) -> aggregate.
  struct TAggregate {
    int64_t Count = 0;
    double Sum = 0, Min = 0, Max = 0, Squares = 0;
  };
  using TShape = std::map<std::string, TAggregate>;
  using TCache = std::map<std::string, std::map<std::string, TShape>>;


  // Makes the table of the orders the slice's cube holds (once per set of
  // records) and reads the screen's filters; false, with why, when the cube
  // holds no orders example or a filter SQL cannot state.
  bool Prepare(const TpvxSlice& ASlice, std::string& AWhy);
  // SQL's answer for the visible cell (ACol, ARow), after Prepare.
  TWalkAnswer Answer(const TpvxSlice& ASlice, int32_t ACol, int32_t ARow);
  // SQL's answer for a cell WalkCellAt accepted, after Prepare.
  TWalkAnswer AnswerAt(const TWalkCell& ACell);
  // The aggregates of AColumn (an orders column, "1" to count) of every
  // member of level ALevel of AAxis under its node AParent of the level
  // above (any for the first level), by member key; false with why when
  // SQL cannot state them.
  bool MembersUnder(const TpvxAxisContainer* AAxis, int16_t ALevel, int32_t AParent, const std::string& AColumn,
                    std::map<std::string, TAggregate>& AOut, std::string& AWhy);
  // The key of a node as MembersUnder gives it; false with why for a node
  // SQL has not (the others member, a node without a value).
  bool NodeKey(const TpvxAxisContainer* AAxis, int16_t ALevel, int32_t AIndex, std::string& AKey, std::string& AWhy);
  // The SQL column a cell's measure aggregates: "1" for a count; "" with
  // why for a measure SQL has not.
  static std::string ColumnOf(const TWalkCell& ACell, std::string& AWhy);
  // Whether the program's cell value agrees with the answer.
  static bool Agrees(const TWalkAnswer& AAnswer, bool AEmpty, double AValue);

private:
  struct TLevelKey {
    std::string Expr, Key;
    // A Top-N's others member, with the keys of the members in the top
    // under the same parent (SQL quoted, comma separated), which it
    // leaves out.
    bool Others = false;
    std::string NotIn;
  };
  bool Identify(const TpvxSlice& ASlice, std::string& AWhy);
  void Fill();
  bool FieldExpr(const TpvxSliceField* AField, std::string& AExpr) const;
  std::string KeyOf(const TpvxSliceField* AField, int32_t AUVIndex) const;
  // The keys from level ALevel's node up to level AStopLevel (the first by
  // default), the node's first.
  // A Top-N's others member is taken (AOthers) as the members of its
  // level under its parent outside the top, or refused.
  bool PathOf(const TpvxAxisContainer* AAxis, int16_t ALevel, int32_t AIndex, std::vector<TLevelKey>& AOut,
              std::string& AWhy, int16_t AStopLevel = 0, bool AOthers = false);
  // The aggregates of AColumn over the records of a path that holds an
  // others member: a query of its own, kept like the shapes.
  const TAggregate* OthersAggregate(const std::string& AColumn, const std::vector<TLevelKey>& APath);
  const TShape& Shape(const std::string& AColumn, const std::vector<TLevelKey>& APath);
  const std::string& GroupExpr(const TpvxSliceField* AField, const std::string& AExpr);
  const TAggregate* Aggregate(const std::string& AColumn, const std::vector<TLevelKey>& APath);
  // A field's filter: the values it leaves out.
  struct TFilter {
    const TpvxSliceField* Field = nullptr;
    std::string Name;  // its name and kind
    int32_t Count = 0;
    std::vector<int32_t> Out;
    bool operator==(const TFilter& A) const {
      return Field == A.Field && Name == A.Name && Count == A.Count && Out == A.Out;
    }
    bool operator!=(const TFilter& A) const { return !(*this == A); }
  };
  void MakeWhere(std::vector<TFilter> AFilters);

  sqlite3* FDb = nullptr;
  // The batches of the rows in the table ("" for none) and the cube's
  // records they stand for.
  std::string FRowsKey;
  std::vector<int32_t> FBatches;
  int32_t FFamily = -1;
  std::string FIdentifyWhy;  // why the records are no example's orders
  std::string FWhere;        // the screen's filters
  std::vector<TFilter> FFilters;
  std::string FWhereWhy;  // why SQL cannot state them, "" when it can
  std::string FError;     // the first query SQLite refused
  std::map<const TpvxSliceField*, std::string> FGroupExprs;
  TCache* FCache = nullptr;  // the table's
};
