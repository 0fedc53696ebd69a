// A random oracle of the slice: seeded random cubes (texts, integers,
// floats, dates, nulls; empty to a few hundred thousand records) and
// random sequences of the changes a user makes, each followed by a
// comparison of everything the slice shows with outside truths: SQLite
// over the same rows (members, their order, cells, display texts), a
// fresh slice loaded from the saved layout, the plain-text copy, and the
// same layout recalculated on other numbers of worker threads, bit for
// bit. What SQL cannot state is left out of the comparison by kind, and
// each kind is counted, never silently.
//
// support_oracle_data.cpp makes the data, support_oracle_read.cpp reads
// a slice, support_oracle_sql.cpp and support_oracle_expect.cpp make the
// expected grid, support_oracle_check.cpp compares, support_oracle_steps.cpp
// holds the changes and support_oracle_run.cpp the runs, their replay and
// their shortening.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/pvxtypes.h"
#include "rtl/variant.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslicetypes.h"

class TpvxCube;
class TpvxSlice;
class TpvxAxisContainer;
struct sqlite3;

namespace oracle {

// ------------------------------------------------------------------ data

enum class TKind : uint8_t { Text, Int, Float, Date };

struct TColumn {
  std::string Name;
  TKind Kind = TKind::Text;
  TpvxDataType Type = pvdt_String;
  // Sums of its values are exact in doubles (integers, quarters).
  bool Exact = true;
  // The distinct values as a dictionary keeps them: the null first (when
  // a record holds one), then ascending.
  std::vector<Variant> Values;
  bool HasNull = false;
  // A date or time part of the column Master (a split the cube makes):
  // no column of the cube's records, its values computed by SQL from the
  // master's after the decoding rules.
  int32_t Master = -1;
  TpvxDateType DatePart = odt_None;
  TpvxTimeType TimePart = ott_None;
};

struct TData {
  uint64_t Seed = 0;
  std::vector<TColumn> Columns;
  int32_t Rows = 0;
  // The cube's week rules for its date parts.
  bool DayOfWeekISO = true, WeekISO = true;
  // Some hundred thousand records, most of them under one value of the
  // first column: the grand total's row and that value's are long rows,
  // fed in parts, and the run starts with a layout whose measures take
  // those paths (see StartLayout).
  bool LongRows = false;
  // Per column, per record: the index of its value in Values.
  std::vector<std::vector<int32_t>> Ids;
  int32_t ColumnOf(const std::string& AName) const;
  // The columns of the cube's records, before the date parts.
  int32_t RecordColumns() const;
  // Per column, per index of the cube's dictionary: the value's index in
  // Values, and the cube's caption of the value; made on first need (every
  // slice over the cube shares its dictionaries).
  mutable std::vector<std::vector<int32_t>> DictionaryIds;
  mutable std::vector<std::vector<std::string>> Captions;
  const Variant& Value(int32_t AColumn, int32_t ARow) const {
    const TColumn& c = Columns[static_cast<size_t>(AColumn)];
    return c.Values[static_cast<size_t>(Ids[static_cast<size_t>(AColumn)][static_cast<size_t>(ARow)])];
  }
};

// The records of a seed; ARows keeps only the records of the ranges it
// lists ("0-99,250-260"; empty: all), as a shortened failure replays.
TData MakeData(uint64_t ASeed, const std::string& ARows);
// The date and time parts of the values of a column of dates, as the
// cube's splits give them (the null's part the kind's null marker), by
// SQL from the decoding rules: per value (index in the column's values),
// its part's value; for the week the encoded week of the rules.
std::vector<int32_t> DateParts(const TColumn& AMaster, TpvxDateType ADate, TpvxTimeType ATime, bool ADayOfWeekISO,
                               bool AWeekISO);
// ARows as ranges of the records of the full data of the seed.
std::string RowsText(const std::vector<std::pair<int32_t, int32_t>>& ARanges);
// Loads the records into an inactive cube through the cube's own stream.
void FillCube(const TData& AData, TpvxCube& ACube);
// The records in an in-memory SQLite table t(rid, k0.., v0..): k the
// value's index (as in TData), v the value itself (null for the null).
sqlite3* MakeTable(const TData& AData);

// ----------------------------------------------------------------- a view

// A member of an axis level: a value (its index in the column's values),
// a group of the column (its index), the Top-N others, or the empty
// member of a sub-group level.
struct TKey {
  enum TType : int8_t { Value, Group, Other, Empty } Type = Value;
  int32_t Id = 0;
  bool operator<(const TKey& A) const { return Type != A.Type ? Type < A.Type : Id < A.Id; }
  bool operator==(const TKey& A) const { return Type == A.Type && Id == A.Id; }
  bool operator!=(const TKey& A) const { return !(*this == A); }
};
using TPath = std::vector<TKey>;

// One entry of the visible-node list: the node by its members, the
// measure (0 on the axis without the band), the additional total.
struct TEntry {
  TPath Path;
  int16_t Measure = 0;
  int16_t Add = -1;
  bool operator==(const TEntry& A) const { return Path == A.Path && Measure == A.Measure && Add == A.Add; }
};

// A node of an axis tree as the slice holds it.
struct TNodeView {
  TPath Path;
  int32_t Parent = -1;  // index in the level above
  // The state bytes of its slots (empty where the level has none).
  std::vector<uint8_t> Own, Total, Measures;
};

// One header cell of a traversal.
struct THeader {
  int32_t Band = 0, Bands = 1, Pos = 0, Positions = 1;
  std::string Text;
  int32_t Cell = 0;
  int16_t Measure = -1, Total = -1, NodeLevel = 0;
  int32_t NodeIndex = 0;
  bool LastLevel = false, GrandTotal = false, TreeMeasure = false, TreeWithMeasure = false;
};

struct TAxisFieldView {
  int32_t Column = -1;  // in TData; -1 for a field the oracle does not know
  std::string Name;
  TpvxSortDirection Direction = pvsd_Asc;
  TpvxTotalPosition TotalPosition = pvtp_Before;
  bool UseMeasurePosition = false;
  int32_t Additional = 0;  // additional total functions
  bool GroupMembers = false;
  // An active Top-N condition of the field.
  bool TopN = false, TopNOthers = false;
  TpvxTopType TopNType = ttMax;
  int32_t TopNCount = 0, TopNMeasure = -1;
};

struct TAxisView {
  bool IsX = true;
  std::vector<TAxisFieldView> Fields;
  int16_t LevelCount = 0, MeasuresLevel = -1, VisibleLevels = 0;
  bool Tree = false;
  bool SubGroupLevels = false;  // a grouped level shows its members
  TpvxTotalPosition GrandTotalPosition = pvtp_Before;
  bool UseGrandMeasurePosition = false;
  int32_t GrandAdditional = 0;
  TpvxTypeSortAxis Sort = md_tsa_ByAxisValue;
  // This axis' reference for sorting the other axis by value: a node
  // (level, index in level, additional total) and a measure.
  int16_t SelLevel = 0, SelMeasure = 0, SelAdd = -1;
  int32_t SelIndex = 0;
  // The tree: nodes per level (index L + 1; level -1 the root).
  std::vector<std::vector<TNodeView>> Levels;
  // The children of each node in the sort tree's order (index L + 1).
  std::vector<std::vector<std::vector<int32_t>>> Sorted;
  std::vector<TEntry> Entries;
  std::vector<int32_t> EntryCells;  // the entries' cell indexes
  std::vector<THeader> Headers;
  std::string PlainText;  // the axis' own copy of every position, cloned
};

struct TMeasureView {
  int32_t Column = -1;  // -1: a record counter
  TpvxAgrFunc Func = af_None;
  TpvxDisplayAs Display = da_Value;
  bool Visible = true;
  std::string Caption;
  bool Calculated = false;
};

struct TCellView {
  Variant Value;
  std::string Text;
  int16_t Measure = 0;
  bool IsTotal = false, IsGrandTotal = false;
};

struct TView {
  std::vector<TMeasureView> Measures;
  // The band: 'X', 'Y', 'P' (page) or 0 (nowhere), and its place.
  char Band = 0;
  int16_t BandPosition = 0;
  bool HideTotalForSingle = true;
  TAxisView X, Y;
  std::vector<int32_t> Page;  // columns in the filter area
  // Per column: the values its filter leaves out, and whether the field
  // is in single-value mode.
  std::vector<std::vector<int32_t>> Excluded;
  std::vector<bool> Single;
  // Per column: its groups, each with its caption and values.
  std::vector<std::vector<std::pair<std::string, std::vector<int32_t>>>> Groups;
  // Per column, per value: its caption in the cube (the data's).
  const std::vector<std::vector<std::string>>* Captions = nullptr;
  int32_t Cols = 0, Rows = 0;
  std::vector<TCellView> Cells;  // row by row
  std::string PlainText;         // the whole grid, headers cloned
  int32_t SelectedMeasure = 0, SelectedCol = 0, SelectedRow = 0;
  const TCellView& Cell(int32_t ACol, int32_t ARow) const {
    return Cells[static_cast<size_t>(ARow) * static_cast<size_t>(Cols) + static_cast<size_t>(ACol)];
  }
};

// Reads what the slice shows and its settings. AWithCells: the data
// cells and the copies too (costly on a large grid).
TView ReadView(TpvxSlice& ASlice, const TData& AData, bool AWithCells = true);
// The member keys of node (ALevel, AIndex) of an axis tree.
TPath PathOf(const TpvxAxisContainer* AAxis, const TData& AData, int16_t ALevel, int32_t AIndex);
std::string PathText(const TData& AData, const std::vector<int32_t>& AColumns, const TPath& APath);
std::string ValueText(const Variant& AValue);
// A cell's value as type and bits, for comparisons bit for bit.
std::string Bits(const Variant& AValue);

// --------------------------------------------------------------- outcome

// A comparison that failed: which check and what it saw.
struct TMismatch : std::runtime_error {
  TMismatch(const std::string& ACheck, const std::string& AWhat)
      : std::runtime_error(ACheck + ": " + AWhat), Check(ACheck) {}
  std::string Check;
};

// The kinds of what the comparison leaves out, with their counts.
// And the kinds of what was compared, with their counts.
struct TLeftOut {
  std::map<std::string, int64_t> Counts, Done;
  void Add(const std::string& AWhy, int64_t ACount = 1) { Counts[AWhy] += ACount; }
  void Did(const std::string& AWhat, int64_t ACount = 1) { Done[AWhat] += ACount; }
  std::string Text() const;
  std::string DoneText() const;
};

// The expected grid of a view, from SQL over its table (built per view).
class TExpected;

// Compares a view with SQL over the records: members and their order on
// both axes, the visible entries, the cells and the display texts.
void CheckAgainstSql(sqlite3* ADb, const TData& AData, const TView& AView, TLeftOut& ALeftOut);
// The header traversal against the visible entries, and the copy against
// the traversal's headers and the cells.
void CheckHeadersAndCopy(const TData& AData, const TView& AView, TLeftOut& ALeftOut);
// The header lines a header of a tree-like column axis must cover, from
// what the screen shows (not from the traversal's own rule): a measure's
// caption the last line, right above its figures; a node's caption from
// the line of its depth down to its figures, or to the line above the
// measure lines of a node above the measures level (none when there is
// no such line: ALast < AFirst).
void TreeColumnLines(const TAxisView& AAxis, const THeader& AHeader, int32_t& AFirst, int32_t& ALast);
// The header columns a header of a tree-like row axis must cover: a
// node's caption every column (its indentation is drawn inside them), or
// those before the measure captions of a node above the measures level
// (none when there is no such column: ALast < AFirst); a measure's
// caption the last column.
void TreeRowColumns(const TAxisView& AAxis, const THeader& AHeader, int32_t& AFirst, int32_t& ALast);

class TRng;
// After a change, a field on neither axis (chosen by AR) with a few values
// that pass: the saved layout on a fresh slice, once with every record
// and once per value of the field (the null too) with only that value's
// records. Every Sum and Count of the whole is the sum of the parts'
// figures, every Min and Max their least and greatest: a check that
// needs no expected grid. The members a Top-N with others chooses count
// together under their parent, and the levels below them are left out.
void CheckPartition(TpvxSlice& ASlice, TpvxCube& ACube, const TData& AData, const TView& AView, TRng& AR,
                    TLeftOut& ALeftOut);
// Where a level shows a Top-N with its others entry (no groups, nothing
// hidden on its axis): under each parent the members shown and the others
// entry hold every record of the parent, so each Sum and Count of the
// parent is the sum of theirs, each Min and Max their least and greatest,
// against every node of the other axis. No expected grid needed.
void CheckOthersAddUp(TpvxSlice& ASlice, const TData& AData, const TView& AView, TLeftOut& ALeftOut);
// The Top-N conditions of one slice set again on another (a layout does
// not keep them); false when they are in a state no user reaches by the
// condition dialog (a filtering one beside another).
bool CopyTopN(TpvxSlice& AFrom, TpvxSlice& ATo, int32_t& AActive);

// Two views of the same layout (another number of workers): everything
// the same, bit for bit.
void CheckSameBits(const TView& A, const TView& B, const std::string& AWhat);
// A fresh slice loaded from the saved layout: the same settings, and
// every cell both show the same. ATopNSetAgain: the fresh slice's Top-N
// conditions were set after the load (the layout keeps none), which
// drops a sort by the focused cell.
void CheckReloaded(const TData& AData, const TView& AScreen, const TView& AFresh, bool ATopNSetAgain,
                   TLeftOut& ALeftOut);

// ------------------------------------------------------------------- runs

struct TOptions {
  uint64_t Seed = 1;
  std::string Rows;           // kept record ranges (empty: all)
  int32_t Steps = 40;         // changes to run
  double Seconds = 0;         // and no longer than this processor time (0: no bound)
  std::vector<int32_t> Only;  // run only these changes (a replay)
  bool Trace = false;         // print each change
  // Checks of the programs that link more than the slice (the export
  // source): run on the slice after every change.
  std::function<void(TpvxSlice& ASlice, const TData& AData, const TView& AView, TLeftOut& ALeftOut)> Extra;
  // Whether the workers' comparison and the reload run after each change.
  bool Reload = true, Workers = true;
  // Whether the checks run after every change, or after the last only (a
  // faster try while a failure is shortened).
  bool CheckEvery = true;
  // Whether the comparison with SQL runs, and the partition check (after
  // some changes); without SQL the other checks judge alone.
  bool Sql = true, Partition = true;
  // Told the records (step -2, their count as text), then each change
  // before it runs (an empty text), as it begins (step -3, what it is about
  // to do) and after it (what it did).
  std::function<void(int32_t AStep, const std::string& AWhat)> OnStep;
};

struct TResult {
  bool Failed = false;
  int32_t FailedStep = -1;  // the change after which the check failed; -1 the start
  std::string Check, Message;
  std::vector<int32_t> StepsRun;  // the changes run, in order
  std::vector<std::string> Log;   // what each change did
  int32_t Records = 0;
  double Seconds = 0;
  TLeftOut LeftOut;
};

// Runs one seed in this process.
TResult Run(const TOptions& AOptions);

// Faults the oracle finds that are not mended yet: each is counted among
// what is left out (by its name) instead of failing a run, unless
// PV_ORACLE_CHECK names it (or says all).
struct TKnownFault {
  const char* Name;
  const char* What;
};
const std::vector<TKnownFault>& KnownFaults();
// Whether a known fault is checked in this run; when it is not, it is
// counted in ALeftOut.
bool CheckKnownFault(const char* AName, TLeftOut& ALeftOut);

// The change AStep of the seed on the slice: a short text of what it did,
// told to AAnnounce before it is done. A change may check what it did
// itself (a layout loaded back) and count what it leaves out.
std::string ApplyStep(TpvxSlice& ASlice, const TData& AData, uint64_t ASeed, int32_t AStep,
                      const std::function<void(const std::string&)>& AAnnounce, TLeftOut& ALeftOut);
// The layout a run starts from: none, or for long rows the first column
// on the rows and a measure of each function the long rows' parts add up
// (and the first and last values beside them).
void StartLayout(TpvxSlice& ASlice, const TData& AData);

// ------------------------------------------------- runs in child processes

// A run in a child process of the test program, so that a crash or a
// hang is a failure like any other: what the child reported.
struct TChildRun {
  bool Failed = false;
  bool Crashed = false;
  std::string Check, Message;
  int32_t FailedStep = -1;
  std::vector<int32_t> StepsRun;
  std::vector<std::string> Log;
  int32_t Records = 0;
  double Seconds = 0;
  std::string LeftOut, Done;
};

// Runs the options in a child: the test program run again with only the
// test AChildTest, whose body calls RunChildFromEnvironment. ACpuSeconds
// bounds the child's processor time. AQuiet: its error output discarded.
TChildRun RunInChild(const std::string& AChildTest, const TOptions& AOptions, double ACpuSeconds, bool AQuiet);
// The child's body: nothing unless the environment names a result file.
void RunChildFromEnvironment(const TOptions& ABase);
// The options of a run from the environment: PV_ORACLE_SEED(S),
// PV_ORACLE_STEPS, PV_ORACLE_SECONDS, PV_ORACLE_ONLY, PV_ORACLE_ROWS,
// PV_ORACLE_TRACE.
TOptions OptionsFromEnvironment(TOptions ABase);
std::vector<uint64_t> SeedsFromEnvironment(const std::vector<uint64_t>& ADefault);
// The environment that replays a run, on one line.
std::string ReplayLine(const TOptions& AOptions, int32_t ASteps);
// Shortens a failing run: fewer changes, then fewer records, then fewer
// changes again, each try a child that must fail the same check, within
// ASeconds. Answers the shortest failing options and their run.
std::pair<TOptions, TChildRun> Shorten(const std::string& AChildTest, const TOptions& AOptions,
                                       const TChildRun& AFailure, double ASeconds, double ACpuSeconds);
// Runs each seed in a child for the options' time, shortens a failure
// within AShortenSeconds and reports it as a test failure with its replay
// line; prints what each run compared and left out.
void RunSeeds(const std::string& AChildTest, const std::vector<uint64_t>& ASeeds, const TOptions& AOptions,
              double AShortenSeconds);

}  // namespace oracle
