#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cube/pvxcube.h"
#include "cube/pvxservices.h"
#include "cube/pvxuniquevalues.h"
#include "foundation/pvxalerts.h"
#include "rtl/dateutils.h"
#include "rtl/sqlite_dataset.h"

namespace {

// Collects the messages shown to the user while a test runs.
class TMessageLog {
public:
  TMessageLog() {
    FOld = pvxSetShowMessageProc([this](const std::string& m) { Messages.push_back(m); });
  }
  ~TMessageLog() { pvxSetShowMessageProc(FOld); }
  std::vector<std::string> Messages;

private:
  TpvxShowMessageProc FOld;
};

// A listener that records the alerts it receives.
class TAlertLog : public TComponent {
public:
  std::vector<std::string>* Log = nullptr;
  bool ExecuteAction(TBasicAction* Action) override {
    auto* a = dynamic_cast<TpvxAction*>(Action);
    auto* alert = a ? dynamic_cast<TpvxCubeChangeAlert*>(a->ChangeAlert()) : nullptr;
    if (!alert) return false;
    std::string s = "alert";
    for (TpvxChangeInCube c : {chc_AfterOpen, chc_AfterClose, chc_Caption, chc_AddedFields, chc_DeletedField,
                               chc_FieldsList, chc_AddedOneSplit, chc_ChangedSplits})
      if (alert->ChangesInCube().Contains(c)) s += " " + EnumToName(c);
    if (dynamic_cast<TpvxCubeSplitsChangeAlert*>(alert)) s += " (splits)";
    s += " #" + std::to_string(alert->FieldIndex());
    Log->push_back(s);
    return true;
  }
};

// The calendar of one year as event handlers: one row per day.
struct TCalendar {
  int Year;
  int Row = 0;
  int Days = 0;
  bool Open = false;
  int Opens = 0, Closes = 0;

  explicit TCalendar(int AYear) : Year(AYear) {
    Days = static_cast<int>(EncodeDate(AYear + 1, 1, 1) - EncodeDate(AYear, 1, 1));
  }
  void Attach(TpvxUserDataSet* ds) {
    ds->Fields()->Clear();
    for (const char* n : {"Date", "Month", "Weekday", "DayOfYear", "Weekend"}) ds->Fields()->Add(n);
    ds->OnOpen = [this](TObject*) {
      Open = true;
      ++Opens;
      Row = 0;
    };
    ds->OnClose = [this](TObject*) {
      Open = false;
      ++Closes;
    };
    ds->OnFirst = [this](TObject*) { Row = 0; };
    ds->OnNext = [this](TObject*) { ++Row; };
    ds->OnEof = [this](TObject*) { return Row >= Days; };
    ds->OnActive = [this](TObject*) { return Open; };
    ds->OnDataFieldAt = [](TObject*, int32_t i, TpvxDataFieldPropery& p) {
      static const TFieldType types[] = {ftDate, ftString, ftString, ftInteger, ftBoolean};
      static const char* const names[] = {"Date", "Month", "Weekday", "DayOfYear", "Weekend"};
      if (i < 0 || i > 4) return;
      p.FieldType = types[i];
      p.FieldName = names[i];
      p.Size = i == 1 || i == 2 ? 20 : 0;
    };
    ds->OnGetVarData = [this](TObject*, int32_t i, Variant& v) {
      TDateTime d = EncodeDate(Year, 1, 1) + Row;
      uint16_t y, m, dd;
      DecodeDate(d, y, m, dd);
      static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
      static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
      int dow = DayOfWeek(d) - 1;
      switch (i) {
        case 0: v = Variant::FromDate(d); return true;
        case 1: v = Variant(months[m - 1]); return true;
        case 2: v = Variant(days[dow]); return true;
        case 3: v = Variant(Row + 1); return true;
        case 4: v = Variant(dow == 0 || dow == 6); return true;
      }
      return false;
    };
  }
};

TEST(CubeLoad, CalendarOfAYearFromAUserDataSet) {
  TMessageLog messages;
  TCalendar cal(2024);
  TpvxUserDataSet ds;
  cal.Attach(&ds);
  TpvxDataSource src;
  src.SetDataSet(&ds);
  TpvxCube cube;
  cube.SetDataSource(&src);
  cube.SetCubeSource(pvcs_DataSource);
  cube.SetActive(true);
  ASSERT_TRUE(cube.Active());
  EXPECT_TRUE(messages.Messages.empty());
  EXPECT_EQ(cube.RecordCount(), 366);
  ASSERT_EQ(cube.Fields()->Count(), 5);
  auto* month = dynamic_cast<TpvxCommonUVField*>(cube.Fields()->GetItemAtName("month"));
  ASSERT_NE(month, nullptr);
  EXPECT_EQ(month->DataType(), pvdt_String);
  TpvxBaseUniqueValues* uv = month->UniqueValues();
  ASSERT_EQ(uv->Count(), 12);
  for (int i = 1; i < uv->Count(); ++i)
    EXPECT_LT(uv->GetValueAsVariantByIndex(i - 1).AsString(), uv->GetValueAsVariantByIndex(i).AsString());
  auto* date = dynamic_cast<TpvxCommonUVField*>(cube.Fields()->GetItemAtName("Date"));
  EXPECT_EQ(date->DataType(), pvdt_Date);
  EXPECT_EQ(date->UniqueValues()->Count(), 366);
  auto* weekend = dynamic_cast<TpvxCommonUVField*>(cube.Fields()->GetItemAtName("Weekend"));
  EXPECT_EQ(weekend->UniqueValues()->Count(), 2);
  // Record 59 is 29 February.
  EXPECT_EQ(cube.SourceHolder()->GetUniqueValueAsVariant(59, date).AsDateTime(), EncodeDate(2024, 2, 29));
  EXPECT_EQ(cal.Opens, 1);
  EXPECT_EQ(cal.Closes, 1);
  EXPECT_FALSE(cal.Open);
}

}  // namespace
