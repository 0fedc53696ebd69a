/*
 * Drives a filter manager over small in-memory cubes and checks which values and records pass,
 * which alerts go out and how often the record filter is recomputed. An edit to a field filter
 * goes into a bit array of excluded values; the manager turns these into a bit per rejected record
 * and two index maps between absolute and passing records, then alerts its listeners. Edits made
 * between a begin and an end call are gathered into one recomputation. Later parts write the
 * filters to XML and load them again, follow nested attribute and date filters, and use fake
 * slices as owners and listeners. The last test runs the two ways of computing the record filter
 * side by side and demands equal results.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "cube/pvxfilters.h"
#include "cube/pvxpaths.h"
#include "cube/pvxuniquevalues.h"
#include "filter_fixture.h"
#include "foundation/pvxerrors.h"
#include "foundation/pvxxml.h"
#include "rtl/dateutils.h"
#include "rtl/streams.h"
#include "tests/pv_readers.h"

namespace {

Variant S(const char* s) { return Variant::FromString(s); }
Variant I(int v) { return Variant::FromInteger(v); }

// A cube with one text field holding the given value per record, and a
// manager attached to it.
struct OneFieldCube {
  // Declaration order matters: members are destroyed in reverse, so the manager goes before the
  // cube it is attached to.
  TTestFilterCube cube;
  TpvxFilterManager fm;
  TAlertCounter alerts;
  TpvxCommonUVField* field = nullptr;

  // The field must exist before rows are added, and the cube is opened before the manager is
  // attached. The counter is added as a listener last, so alerts sent during the attachment are
  // not counted. Tests still compare against a saved count instead of assuming zero.
  explicit OneFieldCube(const std::vector<const char*>& AValues) {
    field = cube.AddField("F", pvdt_String);
    std::vector<std::vector<Variant>> rows;
    for (const char* v : AValues) rows.push_back({S(v)});
    cube.AddRows(rows);
    cube.Open();
    fm.SetCube(&cube);
    fm.ListnersManager()->AddListner(&alerts);
  }
  // The counter is declared after the manager and so is destroyed first. Taking it off the list
  // here keeps the manager from holding a listener that no longer exists while it shuts down.
  ~OneFieldCube() { fm.ListnersManager()->RemoveListner(&alerts); }
  // Looks the filter up on each call instead of keeping a pointer, because the manager rebuilds
  // its field filters when the cube's data changes.
  TpvxCubeFieldFilter* ff() { return fm.GetUVFilter()->GetCubeFieldFilter(field); }
  // Gives the value's position in the field's dictionary, which is the index that SetFilter and
  // GetFilter take. It is not a record number: in TenValues the value X fills records 3 and 7 but
  // has one index.
  int32_t idx(const char* v) { return field->UniqueValues()->GetUVIndex(S(v)); }
};

// Ten records with nine distinct values, as X occurs at records 3 and 7. Excluding one value
// therefore rejects two records, which keeps value counts and record counts apart in the checks.
std::vector<const char*> TenValues() { return {"a", "b", "c", "X", "d", "e", "f", "X", "g", "h"}; }

// --------------------------------------------------------- filter arrays

TEST(FilterArray, ExcludingFirstAndLastOfTenValues) {
  OneFieldCube c({"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"});
  TpvxNewFilterArray* a = c.ff()->NewFilterArray();
  ASSERT_EQ(a->UniqueValuesCount(), 10);
  a->SetFilter(0, false);
  a->SetFilter(9, false);
  ASSERT_NE(a->Filters(), nullptr);
  EXPECT_EQ(a->FiltersSize(), 2);
  EXPECT_EQ(a->Filters()[0], 1);
  EXPECT_EQ(a->Filters()[1], 2);
  EXPECT_EQ(a->FilterCount(), 2);
  EXPECT_EQ(c.ff()->CountFilteredFields(), 1);
  EXPECT_EQ(c.fm.GetUVFilter()->CountFilteredFields(), 1);
  a->SetFilter(0, true);
  a->SetFilter(9, true);
  // Once the last exclusion is taken back the array is gone, not merely zeroed. A null pointer
  // from Filters() means that nothing is excluded, so callers have to test for it before reading
  // bytes.
  EXPECT_EQ(a->Filters(), nullptr);
  EXPECT_EQ(a->FilterCount(), 0);
  EXPECT_EQ(c.fm.GetUVFilter()->CountFilteredFields(), 0);
  EXPECT_FALSE(c.fm.GetUVFilter()->GetHasFilteredValues());
}

// Inverting swaps excluded and passing values: from all ten excluded to none, then from two
// excluded to eight.
TEST(FilterArray, NoneInverseAndAll) {
  OneFieldCube c({"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"});
  TpvxCubeFieldFilter* f = c.ff();
  f->SetNoneFilter();
  EXPECT_EQ(f->GetFilteredValuesCount(), 10);
  EXPECT_EQ(f->NewFilterArray()->Filters()[0], 255);
  // The second byte is full although only its two lowest bits belong to values 8 and 9. Counting
  // set bits in the array would give 16, while the filtered count is 10, so bits past the last
  // value must not be read as values.
  EXPECT_EQ(f->NewFilterArray()->Filters()[1], 255);
  EXPECT_EQ(c.fm.GoodRecCount(), 0);
  f->InverseFilter();
  EXPECT_EQ(f->NewFilterArray()->Filters(), nullptr);
  EXPECT_EQ(f->GetFilteredValuesCount(), 0);
  EXPECT_EQ(c.fm.GoodRecCount(), 10);

  f->SetFilter(2, false);
  f->SetFilter(5, false);
  f->InverseFilter();
  EXPECT_EQ(f->GetFilteredValuesCount(), 8);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(f->GetFilter(i), i == 2 || i == 5) << i;
  EXPECT_EQ(c.fm.GoodRecCount(), 2);
  f->SetAllFilter();
  EXPECT_EQ(f->GetFilteredValuesCount(), 0);
  EXPECT_EQ(c.fm.GoodRecCount(), 10);
}

// A value that is not in the dictionary has no bit to set. Excluding it changes no count and sends
// no alert, yet asking whether it passes gives false, the same answer as for an excluded value.
TEST(FilterArray, ByValueIgnoresValuesOutsideTheDictionary) {
  OneFieldCube c({"a", "b", "c"});
  int before = c.alerts.FiltersAlerts;
  c.ff()->SetFilterByValue(S("zzz"), false);
  EXPECT_EQ(c.ff()->GetFilteredValuesCount(), 0);
  EXPECT_FALSE(c.ff()->GetFilterByValue(S("zzz")));
  EXPECT_EQ(c.alerts.FiltersAlerts, before);
  c.ff()->SetFilterByValue(S("b"), false);
  EXPECT_FALSE(c.ff()->GetFilterByValue(S("b")));
  EXPECT_TRUE(c.ff()->GetFilterByValue(S("a")));
}

// In single mode exactly one value passes, and SetFilter(i, true) moves the choice to i. Calls
// with false, as well as the inverse, none and all operations, leave the choice alone, since each
// of them could end with no value or several values chosen.
TEST(FilterArray, SingleModeSelectsOneValueAndRefusesSetOperations) {
  OneFieldCube c({"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"});
  TpvxCubeFieldFilter* f = c.ff();
  f->SetUVFilterType(uvft_Single);
  EXPECT_EQ(f->GetUVSingleIndex(), 0);  // nothing was excluded
  // This count is 1 in single mode although nine of the ten values are rejected. It tells that the
  // field filters something, not how many values are out.
  EXPECT_EQ(f->GetFilteredValuesCount(), 1);
  f->SetFilter(4, true);
  EXPECT_EQ(f->GetUVSingleIndex(), 4);
  f->SetFilter(4, false);
  f->SetFilter(3, false);
  f->InverseFilter();
  f->SetNoneFilter();
  f->SetAllFilter();
  EXPECT_EQ(f->GetUVSingleIndex(), 4);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(f->GetFilter(i), i == 4);
  EXPECT_EQ(c.fm.GoodRecCount(), 1);
  EXPECT_EQ(c.fm.GetAbsIndex(0), 4);

  // Going back to set mode drops the single choice, so the index becomes -1. Nothing had been
  // excluded before the switch to single mode, so all ten records pass again.
  f->SetUVFilterType(uvft_Set);
  EXPECT_EQ(f->GetUVSingleIndex(), -1);
  EXPECT_EQ(f->GetFilteredValuesCount(), 0);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(f->GetFilter(i));
  EXPECT_EQ(c.fm.GoodRecCount(), 10);
}

// With values 0 and 1 excluded, the switch picks index 2, the lowest one that still passes.
TEST(FilterArray, SwitchingToSingleSelectsTheFirstPassingValue) {
  OneFieldCube c({"0", "1", "2", "3", "4"});
  c.ff()->SetFilter(0, false);
  c.ff()->SetFilter(1, false);
  c.ff()->SetUVFilterType(uvft_Single);
  EXPECT_EQ(c.ff()->GetUVSingleIndex(), 2);
  EXPECT_EQ(c.alerts.LastType, fcht_NeedRedraw);
}

// In set mode the same call is a shortcut for excluding all values but one. Four bits change here,
// yet listeners get a single alert, and the filter stays in set mode.
TEST(FilterArray, SingleIndexInSetModeLeavesOneValueWithOneAlert) {
  OneFieldCube c({"0", "1", "2", "3", "4"});
  int before = c.alerts.FiltersAlerts;
  c.ff()->SetUVSingleIndex(3);
  EXPECT_EQ(c.alerts.FiltersAlerts, before + 1);
  EXPECT_EQ(c.ff()->GetUVFilterType(), uvft_Set);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(c.ff()->GetFilter(i), i == 3);
  EXPECT_EQ(c.fm.GoodRecCount(), 1);
}

// A field edit keeps the field's earlier state so that it can be put back. The bytes are copied
// into a vector because the later edits change the filter's own array.
TEST(FilterArray, FieldRollbackRestoresBitsCountAndSingleIndex) {
  OneFieldCube c({"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"});
  TpvxCubeFieldFilter* f = c.ff();
  f->SetFilter(1, false);
  std::vector<uint8_t> before(f->NewFilterArray()->Filters(), f->NewFilterArray()->Filters() + 2);
  int alertsBefore = c.alerts.FiltersAlerts;
  f->BeginUpdateField();
  f->SetFilter(3, false);
  f->SetFilter(4, false);
  f->SetFilter(5, false);
  // Alerts are held back while the edit is open, and the rollback leaves nothing to report, so the
  // count stays the same throughout.
  EXPECT_EQ(c.alerts.FiltersAlerts, alertsBefore);  // nothing sent inside the edit
  f->RollbackField();
  EXPECT_EQ(c.alerts.FiltersAlerts, alertsBefore);  // nothing else pending: no alert
  EXPECT_EQ(f->GetFilteredValuesCount(), 1);
  EXPECT_EQ(std::vector<uint8_t>(f->NewFilterArray()->Filters(), f->NewFilterArray()->Filters() + 2), before);
  EXPECT_EQ(c.fm.GoodRecCount(), 9);
  EXPECT_FALSE(c.fm.Updating());

  // A switch to single mode inside the edit: the mode stays single.
  f->BeginUpdateField();
  f->SetUVFilterType(uvft_Single);
  f->SetFilter(7, true);
  f->RollbackField();
  EXPECT_EQ(f->GetUVFilterType(), uvft_Single);
  EXPECT_EQ(f->GetFilteredValuesCount(), 1);
  // The rollback undoes the choice of value 7 but not the mode. The index is 0, which is also the
  // first passing value, since only value 1 is excluded.
  EXPECT_EQ(f->GetUVSingleIndex(), 0);
  ASSERT_NE(f->NewFilterArray()->Filters(), nullptr);
  // The set-mode bits live on beside the single choice: byte 0 still holds 2, the bit of value 1,
  // while the filter is in single mode.
  EXPECT_EQ(f->NewFilterArray()->Filters()[0], before[0]);
}

// A field edit and a manager edit exclude each other, so neither can be opened inside the other or
// inside itself. EndUpdateField tells by its result whether there was an edit to close, so a
// second call gives false instead of raising.
TEST(FilterArray, FieldEditWhileAnEditIsOpenRaises) {
  OneFieldCube c({"0", "1"});
  c.ff()->BeginUpdateField();
  EXPECT_THROW(c.ff()->BeginUpdateField(), EpvError);
  EXPECT_THROW(c.fm.BeginUpdate(), EpvError);
  EXPECT_TRUE(c.ff()->EndUpdateField());
  EXPECT_FALSE(c.ff()->EndUpdateField());
}

// --------------------------------------------------------- record filter

TEST(FilterManager, TenRecordsWithTwoRejected) {
  OneFieldCube c(TenValues());
  c.ff()->SetFilter(c.idx("X"), false);
  EXPECT_EQ(c.fm.FilterRecCount(), 2);
  EXPECT_EQ(c.fm.GoodRecCount(), 8);
  // Passing records are numbered without gaps and rejected ones get -1. Record 4 follows the
  // rejected record 3 and so has passing index 3; record 8 comes after both rejected records and
  // has 8 - 2 = 6.
  const int32_t good[] = {0, 1, 2, -1, 3, 4, 5, -1, 6, 7};
  for (int r = 0; r < 10; ++r) EXPECT_EQ(c.fm.GetGoodIndex(r), good[r]) << r;
  EXPECT_EQ(c.fm.GetAbsIndex(3), 4);
  EXPECT_EQ(c.fm.GetAbsIndex(6), 8);
  // Eight records pass, so their indexes run from 0 to 7. Index 8, like any negative one, lies
  // outside the map and gives -1.
  EXPECT_EQ(c.fm.GetAbsIndex(8), -1);
  EXPECT_EQ(c.fm.GetAbsIndex(-1), -1);
  EXPECT_EQ(c.fm.GetGoodIndex(10), -1);
  ASSERT_EQ(c.fm.FilterArraySize(), 2);
  // Records 3 and 7 are rejected: bit 3 is 8 and bit 7 is 128, together 136. Records 8 and 9 pass,
  // which leaves the second byte at 0. GetRecFilter is true for a rejected record, the reverse of
  // GetFilter on a field, where true means passing.
  EXPECT_EQ(c.fm.FilterArray()[0], 136);
  EXPECT_EQ(c.fm.FilterArray()[1], 0);
  EXPECT_TRUE(c.fm.GetRecFilter(3));
  EXPECT_FALSE(c.fm.GetRecFilter(4));
  EXPECT_EQ(c.alerts.LastType, fcht_EnabledItems);
}

// When every record passes, absolute and passing indexes are the same, so no bits and no maps are
// kept.
TEST(FilterManager, NothingRejectedKeepsNoArrays) {
  OneFieldCube c(TenValues());
  c.ff()->SetFilter(c.idx("X"), false);
  c.ff()->SetFilter(c.idx("X"), true);
  EXPECT_EQ(c.fm.FilterArray(), nullptr);
  EXPECT_FALSE(c.fm.HasGoodIndexes());
  EXPECT_FALSE(c.fm.HasAbsIndexes());
  // Without a map the index is handed back as it came, with no range check, so even -5 returns -5.
  // With a map present an index outside the records gives -1 instead. Callers should not rely on
  // this method to validate an index.
  EXPECT_EQ(c.fm.GetGoodIndex(-5), -5);
  EXPECT_EQ(c.fm.GetAbsIndex(5), 5);
  EXPECT_FALSE(c.fm.GetRecFilter(3));
  EXPECT_EQ(c.fm.GoodRecCount(), 10);
}

// With no passing record the map from passing to absolute indexes would be empty and is not kept.
// The lookup still has to give -1 for index 0, so a missing map alone does not mean that the
// indexes are equal; the passing count must be looked at too.
TEST(FilterManager, EveryRecordRejected) {
  OneFieldCube c(TenValues());
  c.ff()->SetNoneFilter();
  EXPECT_EQ(c.fm.GoodRecCount(), 0);
  EXPECT_EQ(c.fm.GetAbsIndex(0), -1);
  EXPECT_FALSE(c.fm.HasAbsIndexes());
  for (int r = 0; r < 10; ++r) EXPECT_EQ(c.fm.GetGoodIndex(r), -1);
}

// The size is the record count divided by eight and rounded up: 8 records fill one byte exactly,
// without a spare one, and the ninth opens a second.
TEST(FilterManager, RecordBitsTakeOneByteInEightRecords) {
  for (int n : {8, 9}) {
    std::vector<const char*> v(static_cast<size_t>(n), "a");
    OneFieldCube c(v);
    c.ff()->SetNoneFilter();
    EXPECT_EQ(c.fm.FilterArraySize(), n == 8 ? 1 : 2);
  }
}

// Twelve records with distinct values lose ten of them. The loop works on dictionary indexes, so
// the order in which the dictionary keeps "10" and "11" does not matter: two values, and with them
// two records, remain either way.
TEST(FilterManager, TenEditsInOneBracketGiveOneAlert) {
  std::vector<const char*> v = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"};
  OneFieldCube c(v);
  int alerts = c.alerts.FiltersAlerts, calcs = c.fm.CalcCount();
  c.fm.BeginUpdate();
  for (int i = 0; i < 10; ++i) c.ff()->SetFilter(i, false);
  c.fm.EndUpdate();
  EXPECT_EQ(c.alerts.FiltersAlerts - alerts, 1);
  EXPECT_EQ(c.fm.CalcCount() - calcs, 1);
  EXPECT_EQ(c.fm.GoodRecCount(), 2);

  alerts = c.alerts.FiltersAlerts;
  calcs = c.fm.CalcCount();
  // Without a bracket every edit recomputes the record filter and alerts the listeners by itself,
  // which costs ten passes instead of one. Bulk edits belong between BeginUpdate and EndUpdate.
  for (int i = 0; i < 10; ++i) c.ff()->SetFilter(i, true);
  EXPECT_EQ(c.alerts.FiltersAlerts - alerts, 10);
  EXPECT_EQ(c.fm.CalcCount() - calcs, 10);
}

// The refused second call leaves the first bracket open, so edits do not nest and a single
// EndUpdate closes it. The try block is used because the message text is checked as well as the
// type.
TEST(FilterManager, BeginUpdateTwiceRaises) {
  OneFieldCube c({"a"});
  c.fm.BeginUpdate();
  try {
    c.fm.BeginUpdate();
    FAIL();
  } catch (const EpvError& e) {
    EXPECT_STREQ(e.what(), "Transaction is already started");
  }
  EXPECT_TRUE(c.fm.Updating());
  c.fm.EndUpdate();
  EXPECT_FALSE(c.fm.Updating());
}

// The state is saved from one cube and compared at the end with a second one built from the same
// values and the same filter, which makes the saved bits and maps valid for both.
TEST(FilterManager, RollbackRestoresTheExactPreviousState) {
  OneFieldCube c(TenValues());
  c.ff()->SetFilter(c.idx("X"), false);
  std::vector<uint8_t> bits(c.fm.FilterArray(), c.fm.FilterArray() + c.fm.FilterArraySize());
  std::vector<int32_t> good, abs;
  for (int r = 0; r < 10; ++r) good.push_back(c.fm.GetGoodIndex(r));
  for (int g = 0; g < 8; ++g) abs.push_back(c.fm.GetAbsIndex(g));
  int alerts = c.alerts.FiltersAlerts, calcs = c.fm.CalcCount();

  c.fm.BeginUpdate();
  c.ff()->SetFilter(c.idx("a"), false);
  c.ff()->SetFilter(c.idx("X"), true);
  // The mode goes to single and back, so it ends where it began, but the change was noted as
  // pending. The rollback restores the bits and keeps that note, which leads to one alert and one
  // recomputation below.
  c.ff()->SetUVFilterType(uvft_Single);  // a pending mode change survives
  c.ff()->SetUVFilterType(uvft_Set);
  c.fm.Rollback();
  EXPECT_FALSE(c.fm.Updating());
  // Only the mode change stays pending: one alert of its type.
  EXPECT_EQ(c.alerts.FiltersAlerts - alerts, 1);
  EXPECT_EQ(c.alerts.LastChanges, TpvxChangesInFilters{chf_UVFilterTypeChanged});
  EXPECT_EQ(c.fm.CalcCount() - calcs, 1);

  // Without the mode change nothing is left to announce.
  OneFieldCube d(TenValues());
  d.ff()->SetFilter(d.idx("X"), false);
  alerts = d.alerts.FiltersAlerts;
  calcs = d.fm.CalcCount();
  d.fm.BeginUpdate();
  d.ff()->SetFilter(d.idx("a"), false);
  d.ff()->SetFilter(d.idx("X"), true);
  // This time only value edits were made. The rollback puts bits, maps and counts back from the
  // saved state, so neither a recomputation nor an alert is called for.
  d.fm.Rollback();
  EXPECT_EQ(d.alerts.FiltersAlerts, alerts);
  EXPECT_EQ(d.fm.CalcCount(), calcs);
  EXPECT_EQ(std::vector<uint8_t>(d.fm.FilterArray(), d.fm.FilterArray() + d.fm.FilterArraySize()), bits);
  for (int r = 0; r < 10; ++r) EXPECT_EQ(d.fm.GetGoodIndex(r), good[static_cast<size_t>(r)]);
  for (int g = 0; g < 8; ++g) EXPECT_EQ(d.fm.GetAbsIndex(g), abs[static_cast<size_t>(g)]);
  EXPECT_FALSE(d.ff()->GetFilter(d.idx("X")));
  EXPECT_TRUE(d.ff()->GetFilter(d.idx("a")));
  EXPECT_EQ(d.ff()->GetFilteredValuesCount(), 1);
}

// The unique values filter has index 0 and a name of its own, so added filters start at 1. Names
// are unique without regard to letter case, and creating a filter under a taken name gives -1 and
// adds nothing.
TEST(FilterManager, OtherFilterKinds) {
  OneFieldCube c({"a", "b"});
  EXPECT_EQ(c.fm.CreateEventFilter("#UVFilter", "x"), -1);
  EXPECT_EQ(c.fm.CreateEventFilter("#uvfilter", "x"), -1);
  int32_t i = c.fm.CreateEventFilter("ev", "Event");
  EXPECT_EQ(i, 1);
  EXPECT_EQ(c.alerts.LastType, fcht_EnabledItems);
  // No handler has been attached to the event filter. It can still take part in the calculation,
  // and both records pass.
  EXPECT_TRUE(c.fm.GetFilter(i)->StartCalcFilter());
  EXPECT_EQ(c.fm.GoodRecCount(), 2);
  EXPECT_EQ(c.fm.CreateScriptFilter("EV", "dup", "begin end"), -1);
  EXPECT_EQ(c.fm.CreateScriptFilter("sc", "Script", "begin end"), 2);
  EXPECT_EQ(c.fm.CreateExpressionFilter("ex", "Expression", "1=1"), 3);
  EXPECT_EQ(c.fm.GetFilter(3)->FilterType(), ft_BySimpleExpression);

  // Renaming to a name in use, in any letter case, does nothing.
  c.fm.GetFilter(2)->SetName("Ev");
  EXPECT_EQ(c.fm.GetFilter(2)->Name(), "sc");
  c.fm.GetFilter(2)->SetName("sc2");
  EXPECT_EQ(c.fm.GetFilter(2)->Name(), "sc2");

  // Deleting an inactive filter announces disabled items and recomputes nothing.
  c.fm.SetActiveFilter(1, false);
  EXPECT_EQ(c.alerts.LastType, fcht_All);
  int calcs = c.fm.CalcCount();
  // The filter was made inactive before, so it had no say in which records pass and the result
  // stands without a new pass. The name is again matched in any letter case.
  c.fm.DeleteFilter("EV");
  EXPECT_EQ(c.alerts.LastType, fcht_DisabledItems);
  EXPECT_EQ(c.fm.CalcCount(), calcs);
  EXPECT_EQ(c.fm.GetFilterIndexByName("ev"), -1);
  int alerts = c.alerts.FiltersAlerts;
  c.fm.DeleteFilter("nothing");
  c.fm.DeleteFilter("#UVFilter");  // the unique values filter stays
  EXPECT_EQ(c.alerts.FiltersAlerts, alerts);
  EXPECT_EQ(c.fm.GetUVFilter()->Name(), "#UVFilter");
}

// An inactive filter keeps its settings and accepts edits, but has no effect on the records. When
// it is switched on again both exclusions count: ten records less two for X and one for a leaves
// 7.
TEST(FilterManager, InactiveUniqueValuesFilterRejectsNothing) {
  OneFieldCube c(TenValues());
  c.ff()->SetFilter(c.idx("X"), false);
  EXPECT_EQ(c.fm.GoodRecCount(), 8);
  c.fm.SetActiveFilter(0, false);
  EXPECT_EQ(c.fm.GoodRecCount(), 10);
  // An edit of the inactive filter recomputes nothing.
  int calcs = c.fm.CalcCount();
  c.ff()->SetFilter(c.idx("a"), false);
  EXPECT_EQ(c.fm.CalcCount(), calcs);
  EXPECT_EQ(c.alerts.LastType, fcht_DisabledItems);
  c.fm.SetActiveFilter(0, true);
  EXPECT_EQ(c.fm.GoodRecCount(), 7);
}

TEST(FilterManager, ResetAllFiltersLetsEveryRecordPass) {
  OneFieldCube c(TenValues());
  c.ff()->SetFilter(c.idx("X"), false);
  c.fm.ResetAllFilters();
  EXPECT_EQ(c.fm.GoodRecCount(), 10);
  EXPECT_EQ(c.fm.FilterArray(), nullptr);
  EXPECT_EQ(c.ff()->GetFilteredValuesCount(), 0);
}

TEST(FilterManager, FollowsTheCube) {
  OneFieldCube c(TenValues());
  c.ff()->SetFilter(c.idx("X"), false);
  EXPECT_EQ(c.fm.GoodRecCount(), 8);
  // New data: the field filters are rebuilt empty.
  c.cube.Send(new TpvxCubeChangeAlert(ccht_ChangesInData, {chc_AppendedData}));
  EXPECT_TRUE(c.fm.Opened());
  EXPECT_EQ(c.fm.GoodRecCount(), 10);
  EXPECT_EQ(c.ff()->GetFilteredValuesCount(), 0);
  EXPECT_EQ(c.alerts.LastType, fcht_All);
  // Closing the cube closes the manager.
  c.cube.Close();
  // A closed manager has no records, so the passing count is 0 and each passing index gives -1.
  // With no map kept, the lookup by absolute index returns its argument unchanged.
  EXPECT_FALSE(c.fm.Opened());
  EXPECT_EQ(c.fm.GoodRecCount(), 0);
  EXPECT_EQ(c.fm.GetAbsIndex(0), -1);
  EXPECT_EQ(c.fm.GetGoodIndex(4), 4);
  c.cube.Open();
  EXPECT_TRUE(c.fm.Opened());
  EXPECT_EQ(c.fm.GoodRecCount(), 10);
}

// A change in the field list touches just the filters concerned. After G is added the exclusion on
// F survives and 8 records pass; when field 0 is reported deleted, its filter and its exclusion go
// and all ten pass. The second alert is sent without removing the field from the cube, so the
// manager acts on the index the alert carries.
TEST(FilterManager, FieldListAlertsAddAndDropFieldFilters) {
  OneFieldCube c(TenValues());
  c.ff()->SetFilter(c.idx("X"), false);
  TpvxCommonUVField* g = c.cube.AddField("G", pvdt_Integer);
  c.cube.Send(new TpvxCubeChangeAlert(ccht_FieldList, {chc_AddedFields}));
  EXPECT_EQ(c.fm.FieldCount(), 2);
  ASSERT_NE(c.fm.GetUVFilter()->GetCubeFieldFilter(g), nullptr);
  EXPECT_EQ(c.fm.GoodRecCount(), 8);
  c.cube.Send(new TpvxCubeChangeAlert(ccht_FieldList, {chc_DeletedField}, 0));
  EXPECT_EQ(c.fm.FieldCount(), 1);
  EXPECT_EQ(c.fm.GetUVFilter()->CountFilteredFields(), 0);
  EXPECT_EQ(c.fm.GoodRecCount(), 10);
}

// These cube alerts have no bearing on which records pass. The manager hands them on to its own
// listeners, so the total count rises while the filter alerts and the number of recomputations
// stay put.
TEST(FilterManager, SplitAlertIsPassedOnWithoutAFiltersAlert) {
  OneFieldCube c(TenValues());
  int count = c.alerts.Count, filters = c.alerts.FiltersAlerts, calcs = c.fm.CalcCount();
  c.cube.Send(new TpvxCubeSplitsChangeAlert(ccht_OneSplit, {chc_AddedOneSplit}, 0, c.field, 0));
  EXPECT_EQ(c.alerts.Count, count + 1);
  EXPECT_EQ(c.alerts.FiltersAlerts, filters);
  EXPECT_EQ(c.fm.CalcCount(), calcs);
  // Redraw alerts of the cube go on unchanged too.
  c.cube.Send(new TpvxCubeChangeAlert(ccht_NeedRedraw, {chc_Caption}));
  EXPECT_EQ(c.alerts.Count, count + 2);
}

// Every query has to work before a cube is set. BeginUpdate opens nothing in that case, so no
// EndUpdate is owed.
TEST(FilterManager, ManagerWithoutCube) {
  TpvxFilterManager fm;
  EXPECT_EQ(fm.GoodRecCount(), 0);
  EXPECT_EQ(fm.GetGoodIndex(3), 3);
  EXPECT_EQ(fm.GetAbsIndex(0), -1);
  fm.BeginUpdate();  // without a cube: nothing
  EXPECT_FALSE(fm.Updating());
  EXPECT_EQ(fm.GetCommonScript(), nullptr);
}

TEST(FilterManager, CubeFreedFirstDetachesTheManager) {
  // Allocated on the heap so that it can be deleted while the manager is still alive. The manager
  // must then drop its pointer, or its own destruction would reach into a freed cube.
  auto* cube = new TTestFilterCube();
  cube->AddField("F", pvdt_String);
  cube->AddRows({{S("a")}});
  cube->Open();
  TpvxFilterManager fm;
  fm.SetCube(cube);
  EXPECT_TRUE(fm.Opened());
  delete cube;
  EXPECT_EQ(fm.GetCube(), nullptr);
  EXPECT_FALSE(fm.Opened());
}

// --------------------------------------------------------- only available

TEST(FilterManager, OnlyAvailableValues) {
  TTestFilterCube cube;
  TpvxCommonUVField* a = cube.AddField("A", pvdt_String);
  TpvxCommonUVField* b = cube.AddField("B", pvdt_String);
  cube.AddRows({{S("a1"), S("b1")}, {S("a1"), S("b2")}, {S("a2"), S("b1")}, {S("a2"), S("b2")}});
  cube.Open();
  TpvxFilterManager fm;
  fm.SetCube(&cube);
  TpvxCubeFieldFilter* fa = fm.GetUVFilter()->GetCubeFieldFilter(a);
  TpvxCubeFieldFilter* fb = fm.GetUVFilter()->GetCubeFieldFilter(b);
  fm.BeginUpdate();
  fa->SetFilterByValue(S("a1"), false);
  fb->SetFilterByValue(S("b1"), false);
  fm.EndUpdate();
  EXPECT_EQ(fm.GoodRecCount(), 1);
  EXPECT_TRUE(fa->GetAvailable(0));
  EXPECT_TRUE(fa->GetAvailable(1));
  EXPECT_TRUE(fb->GetAvailable(0));
  EXPECT_TRUE(fb->GetAvailable(1));
  EXPECT_EQ(fa->GetUVAvailableCount(), 2);

  TTestFilterCube cube2;
  TpvxCommonUVField* a2 = cube2.AddField("A", pvdt_String);
  TpvxCommonUVField* b2 = cube2.AddField("B", pvdt_String);
  cube2.AddRows({{S("a1"), S("b1")}, {S("a2"), S("b2")}});
  cube2.Open();
  TpvxFilterManager fm2;
  fm2.SetCube(&cube2);
  TpvxCubeFieldFilter* ga = fm2.GetUVFilter()->GetCubeFieldFilter(a2);
  TpvxCubeFieldFilter* gb = fm2.GetUVFilter()->GetCubeFieldFilter(b2);
  fm2.BeginUpdate();
  ga->SetFilterByValue(S("a1"), false);
  gb->SetFilterByValue(S("b1"), false);
  fm2.EndUpdate();
  // Here a1 occurs only together with b1, which the other field rejects, so a1 is unavailable. The
  // same holds for b1 the other way round, and each field is left with one available value.
  EXPECT_FALSE(ga->GetAvailable(0));
  EXPECT_TRUE(ga->GetAvailable(1));
  EXPECT_FALSE(gb->GetAvailable(0));
  EXPECT_TRUE(gb->GetAvailable(1));
  EXPECT_EQ(ga->GetUVAvailableCount(), 1);

  // Switched off, every count is the value count and no flags are kept.
  fm2.SetOnlyAvailableSupport(false);
  EXPECT_EQ(ga->GetUVAvailableCount(), ga->GetUVCount());
  EXPECT_TRUE(ga->GetAvailable(0));
  EXPECT_EQ(fm2.GoodRecCount(), 1);
}

// ------------------------------------------------------ filters document

std::string SaveDoc(TpvxFilterManager& fm) {
  TMemoryStream ms;
  fm.SaveToStream(&ms);
  return std::string(reinterpret_cast<const char*>(ms.Memory()), static_cast<size_t>(ms.Size()));
}

// Writing leaves the position at the end of the stream, so it is set back to 0 first; otherwise
// the load would start where no data is left. The result is false for a refused document, while
// malformed XML raises out of this function.
bool LoadDoc(TpvxFilterManager& fm, const std::string& doc) {
  TMemoryStream ms;
  ms.Write(doc.data(), static_cast<int64_t>(doc.size()));
  ms.SetPosition(0);
  return fm.LoadFromStream(&ms);
}

// Counts occurrences by searching again one character after each hit. The tests look for "<value "
// with the trailing space, so that the enclosing "<values>" tag is not counted.
int CountOf(const std::string& s, const std::string& what) {
  int n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

TEST(FiltersDocument, EmptyWhenNothingIsFiltered) {
  OneFieldCube c({"a"});
  TpvxXMLItem item;
  c.fm.SaveToXMLItem(&item);
  EXPECT_EQ(item.Name(), "filters");
  EXPECT_EQ(item.GetIntProp("version"), 2);
  EXPECT_TRUE(item.PropExists("timestamp"));
  EXPECT_EQ(item.Count(), 0);
}

// The writer stores either the excluded values, here North alone, or the three passing ones. The
// document says which kind it holds, so a reader must get the same filter whatever its own setting
// is; all four combinations are run.
TEST(FiltersDocument, ExcludedOrPassingValuesReadBackTheSame) {
  for (bool storeEnabled : {false, true}) {
    OneFieldCube c({"East", "North", "South", "West"});
    c.ff()->SetFilterByValue(S("North"), false);
    c.fm.SetStoreEnabledValues(storeEnabled);
    std::string doc = SaveDoc(c.fm);
    EXPECT_EQ(CountOf(doc, "<value "), storeEnabled ? 3 : 1) << doc;
    EXPECT_NE(doc.find("\"uvfield\""), std::string::npos);
    EXPECT_NE(doc.find("pvvtString"), std::string::npos);

    for (bool readerStore : {false, true}) {
      OneFieldCube d({"East", "North", "South", "West"});
      d.fm.SetStoreEnabledValues(readerStore);
      // An exclusion set before the load has to vanish, as a load replaces the field's filter and
      // does not merge into it. If it stayed, two values would be filtered and 2 records would
      // pass instead of 3.
      d.ff()->SetFilterByValue(S("East"), false);  // reset by the load
      ASSERT_TRUE(LoadDoc(d.fm, doc));
      EXPECT_EQ(d.ff()->GetFilteredValuesCount(), 1);
      EXPECT_FALSE(d.ff()->GetFilterByValue(S("North")));
      EXPECT_TRUE(d.ff()->GetFilterByValue(S("East")));
      EXPECT_EQ(d.fm.GoodRecCount(), 3);
    }
  }
}

TEST(FiltersDocument, NullAndTypedValues) {
  TTestFilterCube cube;
  TpvxCommonUVField* t = cube.AddField("T", pvdt_String);
  TpvxCommonUVField* n = cube.AddField("N", pvdt_Integer);
  TpvxCommonUVField* d = cube.AddField("D", pvdt_Double);
  // Each field excludes a value from a different record: the null in record 0, -7 in record 1 and
  // -3.0 in record 2. Together they reject all three, so a value lost on the way through the
  // document would let a record pass.
  cube.AddRows({{Null(), I(1), Variant::FromDouble(1.5)},
                {S("x"), I(-7), Variant::FromDouble(2.25)},
                {S("y"), I(30), Variant::FromDouble(-3.0)}});
  cube.Open();
  TpvxFilterManager fm;
  fm.SetCube(&cube);
  fm.GetUVFilter()->GetCubeFieldFilter(t)->SetFilterByValue(Null(), false);
  fm.GetUVFilter()->GetCubeFieldFilter(n)->SetFilterByValue(I(-7), false);
  fm.GetUVFilter()->GetCubeFieldFilter(d)->SetFilterByValue(Variant::FromDouble(-3.0), false);
  EXPECT_EQ(fm.GoodRecCount(), 0);
  std::string doc = SaveDoc(fm);
  // Null is written under an attribute of its own, which keeps it apart from an empty string
  // value.
  EXPECT_NE(doc.find("nullvalue=\"\""), std::string::npos) << doc;
  EXPECT_NE(doc.find("pvvtOrdinal"), std::string::npos);
  EXPECT_NE(doc.find("pvvtFloat"), std::string::npos);

  fm.ResetAllFilters();
  EXPECT_EQ(fm.GoodRecCount(), 3);
  ASSERT_TRUE(LoadDoc(fm, doc));
  TpvxCubeFieldFilter* ft = fm.GetUVFilter()->GetCubeFieldFilter(t);
  EXPECT_FALSE(ft->GetFilter(t->UniqueValues()->GetUVIndex(Null())));
  EXPECT_EQ(ft->GetFilteredValuesCount(), 1);
  EXPECT_FALSE(fm.GetUVFilter()->GetCubeFieldFilter(n)->GetFilterByValue(I(-7)));
  EXPECT_FALSE(fm.GetUVFilter()->GetCubeFieldFilter(d)->GetFilterByValue(Variant::FromDouble(-3.0)));
  EXPECT_EQ(fm.GoodRecCount(), 0);
}

// A 64-bit integer field's values past 32 bits are written whole and read
// back to the same values; a 32-bit field given such a value in a document
// matches nothing, and one that is no number is left out.
TEST(FiltersDocument, WideIntegersReadBackTheSame) {
  // The first number exceeds the 32-bit range, and the second is -4611686018427387904 - 3, far
  // below it and not a power of two. Losing the upper half, or rounding through a double, would
  // change the written text or the value found again.
  const int64_t big = int64_t{6268410007}, huge = -(int64_t{1} << 62) - 3;
  TTestFilterCube cube;
  TpvxCommonUVField* w = cube.AddField("W", pvdt_LargeInteger);
  cube.AddRows({{Variant::FromInt64(big)}, {Variant::FromInt64(huge)}, {Variant::FromInt64(5)}});
  cube.Open();
  TpvxFilterManager fm;
  fm.SetCube(&cube);
  TpvxCubeFieldFilter* f = fm.GetUVFilter()->GetCubeFieldFilter(w);
  f->SetFilterByValue(Variant::FromInt64(big), false);
  f->SetFilterByValue(Variant::FromInt64(huge), false);
  EXPECT_EQ(fm.GoodRecCount(), 1);
  const std::string doc = SaveDoc(fm);
  EXPECT_NE(doc.find("\"6268410007\""), std::string::npos) << doc;
  EXPECT_NE(doc.find("\"-4611686018427387907\""), std::string::npos) << doc;
  fm.ResetAllFilters();
  ASSERT_TRUE(LoadDoc(fm, doc));
  f = fm.GetUVFilter()->GetCubeFieldFilter(w);
  EXPECT_FALSE(f->GetFilterByValue(Variant::FromInt64(big)));
  EXPECT_FALSE(f->GetFilterByValue(Variant::FromInt64(huge)));
  EXPECT_TRUE(f->GetFilterByValue(Variant::FromInt64(5)));
  EXPECT_EQ(fm.GoodRecCount(), 1);

  TTestFilterCube narrow;
  TpvxCommonUVField* n = narrow.AddField("W", pvdt_Integer);
  narrow.AddRows({{I(0)}, {I(5)}});
  narrow.Open();
  TpvxFilterManager nm;
  nm.SetCube(&narrow);
  std::string other = doc;
  // The quoted number is ten digits and two quotes, hence 12 characters. The word put in its place
  // is no number; had it been read as 0, record 0 of the narrow field would be rejected, which is
  // why that field holds a 0.
  other.replace(other.find("\"6268410007\""), 12, "\"zero\"");
  ASSERT_TRUE(LoadDoc(nm, other)) << other;
  TpvxCubeFieldFilter* g = nm.GetUVFilter()->GetCubeFieldFilter(n);
  EXPECT_TRUE(g->GetFilterByValue(I(0)));
  EXPECT_TRUE(g->GetFilterByValue(I(5)));
  EXPECT_EQ(nm.GoodRecCount(), 2);
}

// With passing values stored, single mode comes out as a list of one value and the mode itself is
// not carried over. The reader ends in set mode with the other three values excluded, so the same
// records pass.
TEST(FiltersDocument, SingleModeWrittenAsItsOneValue) {
  OneFieldCube c({"a", "b", "c", "d"});
  c.ff()->SetUVFilterType(uvft_Single);
  c.ff()->SetFilterByValue(S("c"), true);
  c.fm.SetStoreEnabledValues(true);
  std::string doc = SaveDoc(c.fm);
  EXPECT_EQ(CountOf(doc, "<value "), 1);
  OneFieldCube d({"a", "b", "c", "d"});
  ASSERT_TRUE(LoadDoc(d.fm, doc));
  EXPECT_EQ(d.ff()->GetUVFilterType(), uvft_Set);
  for (const char* v : {"a", "b", "c", "d"}) EXPECT_EQ(d.ff()->GetFilterByValue(S(v)), std::string(v) == "c");
}

TEST(FiltersDocument, RefusedAndSkippedParts) {
  OneFieldCube c({"a", "b"});
  c.ff()->SetFilterByValue(S("a"), false);
  // Text that is no filters document gives false and leaves the present filter as it was. So do a
  // root element of another name and a version other than the 2 that is written.
  EXPECT_FALSE(LoadDoc(c.fm, "xy"));
  EXPECT_FALSE(LoadDoc(c.fm, "<"));
  EXPECT_FALSE(LoadDoc(c.fm, "<?xml version=\"1.0\"?>\n<filters version=\"1\"/>\n"));
  EXPECT_FALSE(LoadDoc(c.fm, "<?xml version=\"1.0\"?>\n<other version=\"2\"/>\n"));
  EXPECT_FALSE(c.ff()->GetFilterByValue(S("a")));  // nothing changed
  // A field the cube lacks, a field of another kind and an unknown value are skipped.
  std::string doc =
      "<?xml version=\"1.0\"?>\n<filters version=\"2\">\n"
      "<filter name=\"#UVFilter\">\n"
      "<field name=\"Missing\" type=\"uvfield\" pvxVarType=\"pvvtString\" StoreEnabledValues=\"0\">"
      "<values><value value=\"a\"/></values></field>\n"
      "<field name=\"F\" type=\"datepathfield\" pvxVarType=\"pvvtOrdinal\" StoreEnabledValues=\"0\">"
      "<values><value value=\"1\"/></values></field>\n"
      "<field name=\"F\" type=\"uvfield\" pvxVarType=\"pvvtString\" StoreEnabledValues=\"0\">"
      "<values><value value=\"zz\"/><value value=\"b\"/></values></field>\n"
      "</filter>\n<filter name=\"nobody\"/>\n</filters>\n";
  // The load succeeds although parts of it match nothing. The old exclusion of a is cleared, b is
  // excluded, and the unknown zz adds nothing, which leaves a count of 1.
  ASSERT_TRUE(LoadDoc(c.fm, doc));
  EXPECT_TRUE(c.ff()->GetFilterByValue(S("a")));
  EXPECT_FALSE(c.ff()->GetFilterByValue(S("b")));
  EXPECT_EQ(c.ff()->GetFilteredValuesCount(), 1);
}

// Broken XML is reported by an exception and not by false, so callers of the load have to handle
// both outcomes. The earlier exclusion must still be in place afterwards, which means the filters
// may not be reset before parsing has succeeded.
TEST(FiltersDocument, MalformedXmlRaisesAndChangesNothing) {
  OneFieldCube c({"a", "b"});
  c.ff()->SetFilterByValue(S("a"), false);
  EXPECT_ANY_THROW(LoadDoc(c.fm, "<?xml version=\"1.0\"?>\n<filters version=\"2\"><filter"));
  EXPECT_FALSE(c.ff()->GetFilterByValue(S("a")));
}

// The ampersand and the angle brackets have to be escaped in the file and restored on reading, or
// the value would not be found in the dictionary again. The process id in the name keeps test
// processes that run at the same time from sharing a file.
TEST(FiltersDocument, FileRoundTripIsWellFormed) {
  OneFieldCube c({"East", "North", "South", "West & <Co>"});
  c.ff()->SetFilterByValue(S("West & <Co>"), false);
  c.ff()->SetFilterByValue(S("North"), false);
  std::string path = ::testing::TempDir() + "pv_filters_" + std::to_string(::getpid()) + ".xml";
  c.fm.SaveToFile(path);
  OneFieldCube d({"East", "North", "South", "West & <Co>"});
  ASSERT_TRUE(d.fm.LoadFromFile(path));
  EXPECT_FALSE(d.ff()->GetFilterByValue(S("West & <Co>")));
  EXPECT_FALSE(d.ff()->GetFilterByValue(S("North")));
  EXPECT_EQ(d.fm.GoodRecCount(), 2);
  // The outside check for well-formed XML depends on xmllint being installed. The path is put in
  // quotes for the shell.
  if (pvtest::ReaderPresent(pvtest::HaveTool("xmllint"), "xmllint")) {
    std::string cmd = "xmllint --noout '" + path + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  std::remove(path.c_str());
}

// ------------------------------------------------------ nested filters

TEST(CubeFieldFilter, FieldIndexMatchesNameExactlyAndKind) {
  OneFieldCube c({"a"});
  TpvxCubeFieldFilters* list = c.fm.GetUVFilter()->CubeFieldFilters();
  EXPECT_EQ(list->FieldIndex("F", "uvfield"), 0);
  EXPECT_EQ(list->FieldIndex("F", "datepathfield"), -1);
  EXPECT_EQ(list->FieldIndex("f", "uvfield"), -1);
  EXPECT_EQ(c.ff()->GetUVAvailableCount(), 1);
}

// Each field filter counts itself, if it excludes anything, plus the filters nested below it, and
// the top filter sums over its fields. M excludes nothing itself, so its filtered value count
// stays 0 while its field count follows the two attributes.
TEST(CubeFieldFilter, SubFieldCountsRollUp) {
  TTestFilterCube cube;
  TpvxCommonUVField* m = cube.AddField("M", pvdt_String);
  TpvxFieldProperties p;
  p.CubeFieldName = "Attr1";
  p.DataType = pvdt_String;
  p.Saved = true;
  m->Fields()->AddAttributeStreamField(p, pvxsft_Custom);
  p.CubeFieldName = "Attr2";
  m->Fields()->AddAttributeStreamField(p, pvxsft_Custom);
  auto* s1 = static_cast<TpvxCommonUVField*>(m->Fields()->GetItem(0));
  auto* s2 = static_cast<TpvxCommonUVField*>(m->Fields()->GetItem(1));
  PpvxCommonUV uv;
  for (const char* v : {"p", "q", "r"}) {
    // The attribute values go straight into the dictionaries. The rows below carry a value for M
    // only, so the indexes used on f1 and f2 refer to these three values and not to records.
    s1->UniqueValues()->AddNewVarValue(S(v), uv);
    s2->UniqueValues()->AddNewVarValue(S(v), uv);
  }
  cube.AddRows({{S("x")}, {S("y")}});
  cube.Open();
  TpvxFilterManager fm;
  fm.SetCube(&cube);
  TpvxUVFilter* uvf = fm.GetUVFilter();
  TpvxCubeFieldFilter* fmf = uvf->GetCubeFieldFilter(m);
  TpvxCubeFieldFilter* f1 = uvf->GetCubeFieldFilter(s1);
  TpvxCubeFieldFilter* f2 = uvf->GetCubeFieldFilter(s2);
  ASSERT_NE(f1, nullptr);
  ASSERT_NE(f2, nullptr);
  EXPECT_EQ(f1->MasterCubeFieldFilter(), fmf);
  f1->SetFilter(0, false);
  EXPECT_EQ(f1->CountFilteredFields(), 1);
  EXPECT_EQ(fmf->CountFilteredFields(), 1);
  EXPECT_EQ(uvf->CountFilteredFields(), 1);
  EXPECT_EQ(fmf->GetFilteredValuesCount(), 0);
  f2->SetFilter(1, false);
  EXPECT_EQ(fmf->CountFilteredFields(), 2);
  EXPECT_EQ(uvf->CountFilteredFields(), 2);
  // The document holds the sub-fields under "attributes".
  std::string doc = SaveDoc(fm);
  EXPECT_NE(doc.find("<attributes>"), std::string::npos) << doc;

  // A deleted sub-field takes its count with it.
  cube.Send(new TpvxCubeSplitsChangeAlert(ccht_OneSplit, {chc_DeletedOneSplit}, 0, m, 1));
  EXPECT_EQ(fmf->CountFilteredFields(), 1);
  EXPECT_EQ(uvf->CountFilteredFields(), 1);
  // A rebuilt sub-field list leaves only the own array's count.
  uvf->FieldSplitChanged(0);
  EXPECT_EQ(fmf->CountFilteredFields(), 0);
  EXPECT_FALSE(uvf->GetHasFilteredValues());
  EXPECT_EQ(fmf->CubeFieldFilters()->Count(), 2);

  // Read back: the attribute filter comes back under its master.
  TpvxFilterManager fm2;
  fm2.SetCube(&cube);
  std::string doc2 = doc;
  // The document was saved while both attributes had an exclusion, so both have to come back
  // although the first manager has dropped them since. Each is found under its master by name,
  // giving a count of 2.
  ASSERT_TRUE(LoadDoc(fm2, doc2));
  EXPECT_FALSE(fm2.GetUVFilter()->GetCubeFieldFilter(s1)->GetFilter(0));
  EXPECT_FALSE(fm2.GetUVFilter()->GetCubeFieldFilter(s2)->GetFilter(1));
  EXPECT_EQ(fm2.GetUVFilter()->CountFilteredFields(), 2);
}

}  // namespace

// ------------------------------------------------------ slices as owners

namespace {

// The parts of a slice the filter manager talks to.
class TFakeSlice : public TpvxAbstractSlice {
public:
  TFakeSlice() : TpvxAbstractSlice(nullptr) {}
  void InternalSetSelected(int32_t, int32_t, int32_t, int32_t, int32_t) override {}
  void SaveToStream(TStream*, TpvxItemsForStoreWithSlice) override {}
  bool LoadFromStream(TStream*) override { return false; }
  // The manager asks this to learn whether the slice works on a given cube. The test sets Cube by
  // hand to stand on one side or the other.
  bool CubeIsEqual(TObject* ACube) override { return ACube == Cube; }
  // Counts the calls, so a test can tell how often the manager asked the slice to let go of it.
  void ClearFilterManager() override { ++Cleared; }
  bool ExecuteAction(TBasicAction*) override { return true; }
  TObject* Cube = nullptr;
  int Cleared = 0;
};

TEST(FilterManager, ASliceOwnerKeepsItsManagerOnItsOwnCube) {
  TTestFilterCube a, b;
  a.AddField("F", pvdt_String);
  a.AddRows({{S("x")}});
  a.Open();
  b.AddField("F", pvdt_String);
  b.AddRows({{S("y")}, {S("z")}});
  b.Open();
  TFakeSlice owner;
  owner.Cube = &a;
  auto* fm = new TpvxFilterManager(&owner);
  fm->SetCube(&a);
  EXPECT_EQ(fm->GetCube(), &a);
  EXPECT_EQ(fm->RecCount(), 1);
  // A manager owned by a slice must stay on that slice's cube. The refused call keeps the cube
  // pointer but takes the manager off the cube's listener list, so it no longer hears of changes
  // in that cube.
  fm->SetCube(&b);  // not the owner's cube: refused, the manager stops listening
  EXPECT_EQ(fm->GetCube(), &a);
  EXPECT_FALSE(a.ListnersManager()->Contains(fm));

  // Listening slices on another cube are told to let go of the manager.
  TFakeSlice listener;
  listener.Cube = &b;
  TpvxFilterManager free;
  free.SetCube(&a);
  free.ListnersManager()->AddListner(&listener);
  // The listener is on cube b as well, so it may keep the manager. The move back to a leaves it on
  // a different cube, and it is told once to clear its reference.
  free.SetCube(&b);
  EXPECT_EQ(listener.Cleared, 0);
  free.SetCube(&a);
  EXPECT_EQ(listener.Cleared, 1);
  // The listener is taken off the list before the two objects go out of scope. The record count of
  // 1 shows that the manager ended on cube a, as b has two records.
  free.ListnersManager()->RemoveListner(&listener);
  EXPECT_EQ(free.RecCount(), 1);
}

}  // namespace

// ------------------------------------- the pass as tables against by record

namespace {

// Passes every record but does not say so, so a manager holding it runs
// the record-by-record pass.
class TQuietFilter : public TpvxFilter {
public:
  explicit TQuietFilter(TpvxFilterManager* AManager) : TpvxFilter(AManager, "quiet", "quiet") {}
  bool TestRecByFilter(int32_t) override { return true; }
  void ResetFilter() override {}
  void SaveToXML(TpvxXMLItem*) override {}
  void LoadFromXML(TpvxXMLItem*) override {}
};

// Every field filter of the tree, in tree order.
void AllFieldFilters(TpvxCubeFieldFilters* AList, std::vector<TpvxCubeFieldFilter*>& AOut) {
  for (int32_t i = 0; i < AList->Count(); ++i) {
    // The parent is stored before its children, which gives A, B, Day, year, month here. Two
    // managers on the same cube yield the same order, so equal positions in both lists mean the
    // same field.
    AOut.push_back(AList->GetItem(i));
    AllFieldFilters(AList->GetItem(i)->CubeFieldFilters(), AOut);
  }
}

}  // namespace

TEST(FilterManager, TablePassAgreesWithTheRecordByRecordPass) {
  // Fields of few and of many values, nulls, and a date split into year
  // and month paths (filters nested one deep).
  TTestFilterCube cube;
  cube.AddField("A", pvdt_String);
  cube.AddField("B", pvdt_Integer);
  TpvxCommonUVField* day = cube.AddField("Day", pvdt_Date);
  uint32_t seed = 12345;
  // A small generator with a constant seed, so that a failing round turns up again when the same
  // build is rerun. The low eight bits are shifted out because in a generator of this kind they
  // repeat after short cycles.
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  std::vector<std::vector<Variant>> rows;
  const char* names[] = {"p", "q", "r", "s", "t"};
  for (int r = 0; r < 600; ++r) {
    // About one value in nine is null, so field A has up to six distinct values with its null,
    // against up to 40 for B and up to 36 dates for Day (3 years of 12 months).
    Variant a = next(9) == 0 ? Null() : S(names[next(5)]);
    rows.push_back(
        {a, I(static_cast<int>(next(40))),
         Variant::FromDate(EncodeDate(2020 + static_cast<int>(next(3)), 1 + static_cast<int>(next(12)), 1))});
  }
  cube.AddRows(rows);
  TpvxSplitManager* sm = day->UniqueValues()->SplitManager();
  // The split is set up and its values loaded before the cube is opened and the managers attached,
  // so that both find the year and month sub-fields and build nested filters for them. The check
  // for five filters below depends on it.
  sm->SetUseDateSplit(true);
  sm->GetDatePathsManager()->SetDatePaths(TpvxDateTypes{odt_Year, odt_Month});
  day->UniqueValues()->LoadAddons();
  cube.Open();

  for (bool onlyAvailable : {true, false}) {
    TpvxFilterManager fast, slow;
    fast.SetCube(&cube);
    slow.SetCube(&cube);
    // Added to one manager only. It rejects nothing, so any difference between the two results
    // comes from the way the pass is done and not from the filters.
    slow.Filters()->Add(new TQuietFilter(&slow));
    fast.SetOnlyAvailableSupport(onlyAvailable);
    slow.SetOnlyAvailableSupport(onlyAvailable);
    std::vector<TpvxCubeFieldFilter*> ff, sf;
    AllFieldFilters(fast.GetUVFilter()->CubeFieldFilters(), ff);
    AllFieldFilters(slow.GetUVFilter()->CubeFieldFilters(), sf);
    // The edits below go to both lists by position, so the sizes are checked first, with a check
    // that ends the test.
    ASSERT_EQ(ff.size(), 5u);  // A, B, Day, its year and its month
    ASSERT_EQ(sf.size(), ff.size());
    for (int round = 0; round < 40; ++round) {
      // Each round excludes a few values of a few fields; some rounds pick
      // a single value instead.
      fast.BeginUpdate();
      slow.BeginUpdate();
      for (size_t k = 0; k < ff.size(); ++k) {
        // Reset before the random skip, so that a field left out in this round does not carry its
        // exclusions over from the last one.
        ff[k]->ResetFilter();
        sf[k]->ResetFilter();
        if (next(3) != 0) continue;
        const int32_t n = ff[k]->GetUVCount();
        if (n > 1 && next(6) == 0) {
          // Each random choice is drawn once and applied to both managers. Drawing separately for
          // each would give them different filters and make the comparison meaningless.
          const int32_t single = static_cast<int32_t>(next(static_cast<uint32_t>(n)));
          ff[k]->SetUVFilterType(uvft_Single);
          sf[k]->SetUVFilterType(uvft_Single);
          ff[k]->SetUVSingleIndex(single);
          sf[k]->SetUVSingleIndex(single);
          continue;
        }
        for (int32_t v = 0; v < n; ++v)
          if (next(4) == 0) {
            ff[k]->SetFilter(v, false);
            sf[k]->SetFilter(v, false);
          }
      }
      // Each manager recomputes here once for the whole round, so the comparison covers the
      // combined effect of all fields and not of single edits.
      fast.EndUpdate();
      slow.EndUpdate();
      SCOPED_TRACE("round " + std::to_string(round) + (onlyAvailable ? " with" : " without") + " availability");
      // Compared first because the loop over passing indexes below is bounded by the count of one
      // manager and reads from both. These checks end the test at the first difference, which
      // avoids a flood of failures from one wrong round.
      ASSERT_EQ(fast.GoodRecCount(), slow.GoodRecCount());
      for (int32_t r = 0; r < cube.Holder()->RecordsCount(); ++r) {
        ASSERT_EQ(fast.GetRecFilter(r), slow.GetRecFilter(r)) << r;
        ASSERT_EQ(fast.GetGoodIndex(r), slow.GetGoodIndex(r)) << r;
      }
      for (int32_t g = 0; g < fast.GoodRecCount(); ++g) ASSERT_EQ(fast.GetAbsIndex(g), slow.GetAbsIndex(g));
      for (size_t k = 0; k < ff.size(); ++k) {
        // Availability is worked out along with the record filter, so the two ways of computing
        // have to agree on it too, for the nested year and month filters as well as the top
        // fields. With support switched off the comparison still runs, on plain value counts.
        ASSERT_EQ(ff[k]->GetUVAvailableCount(), sf[k]->GetUVAvailableCount()) << k;
        for (int32_t v = 0; v < ff[k]->GetUVCount(); ++v)
          ASSERT_EQ(ff[k]->GetAvailable(v), sf[k]->GetAvailable(v)) << k << " value " << v;
      }
    }
  }
}
