/*
 * Pins the numbers, names and tables that the foundation types expose: enumeration ordinals,
 * identifier lookup in both directions, set storage and the constant tables. An ordinal does
 * double duty, as the bit number inside a set and as the index into a table, so the later tests
 * lean on the values fixed by the first one. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "foundation/pvxalerts.h"
#include "foundation/pvxtypes.h"
#include "rtl/variant.h"

TEST(Types, EnumerationsAreBytesCountedFromZero) {
  // Checked while compiling, so an enumeration that grows past one byte stops the build instead of
  // failing a run.
  static_assert(sizeof(TpvxDataType) == 1 && sizeof(TpvxAgrFunc) == 1 && sizeof(TpvxChangeInSlice) == 1);
  // For several types the ordinal pinned here is the last one, one below the count in the next
  // test (16 against 17, 40 against 41). A member inserted before it shifts it and shows up here.
  EXPECT_EQ(pvdt_TimeStamp, 16);
  EXPECT_EQ(af_FormulaDetail, 16);
  EXPECT_EQ(rf_None, 4);
  EXPECT_EQ(odt_DayOfYear, 7);
  EXPECT_EQ(ott_Millisecond, 4);
  EXPECT_EQ(tca_ExpandedSimple, 12);
  EXPECT_EQ(pca_Other, 17);
  EXPECT_EQ(chc_Caption, 13);
  EXPECT_EQ(chf_ResetAllFilters, 6);
  EXPECT_EQ(chs_DefaultRowHeight, 40);
  EXPECT_EQ(pvxSelAgrFuncHigh, af_Avg);
}

TEST(Types, EnumNamesRoundTripAndUnknownIsMinusOne) {
  EXPECT_EQ(EnumCount<TpvxDataType>(), 17);
  EXPECT_EQ(EnumCount<TpvxAgrFunc>(), 17);
  EXPECT_EQ(EnumCount<TpvxChangeInSlice>(), 41);
  EXPECT_EQ(EnumCount<TpvxPropertyOfCellAxis>(), 18);
  EXPECT_EQ(EnumToName(pvdt_WideString), "pvdt_WideString");
  EXPECT_EQ(EnumToName(af_None), "af_None");
  EXPECT_EQ(EnumToName(tca_Collapsed_GroupCollapsed), "tca_Collapsed_GroupCollapsed");
  EXPECT_EQ(EnumToName(pvxpExporting), "pvxpExporting");
  EXPECT_EQ(std::string(EnumTypeName<TpvxRegionOfField>()), "TpvxRegionOfField");
  // An ordinal the type lacks (-1 read back from a document) has no name.
  EXPECT_EQ(EnumToName(static_cast<TpvxDataType>(-1)), "");
  // Too high an ordinal gives the same empty name as a negative one.
  EXPECT_EQ(EnumToName(static_cast<TpvxTopType>(2)), "");

  EXPECT_EQ(NameToEnum<TpvxDataType>("pvdt_Currency"), pvdt_Currency);
  EXPECT_EQ(NameToEnum<TpvxDataType>("PVDT_CURRENCY"), pvdt_Currency);  // identifiers match without case
  // The whole identifier has to match; a leading part is not enough.
  EXPECT_EQ(NameToEnum<TpvxDataType>("pvdt_Curr"), -1);
  // The empty name that EnumToName gives for an unknown ordinal therefore does not read back as a
  // member.
  EXPECT_EQ(NameToEnum<TpvxDataType>(""), -1);
  EXPECT_EQ(NameToEnum<TpvxRegionOfField>("rf_CapFacts"), rf_CapFacts);
  EXPECT_FALSE(EnumIsValid<TpvxTopType>(-1));
  EXPECT_TRUE(EnumIsValid<TpvxTopType>(ttMin));
  EXPECT_FALSE(EnumIsValid<TpvxTopType>(2));

  // Every identifier of a few types reads back as its own ordinal.
  for (int i = 0; i < EnumCount<TpvxChangeInSlice>(); ++i)
    EXPECT_EQ(NameToEnum<TpvxChangeInSlice>(EnumToName(static_cast<TpvxChangeInSlice>(i))), i);
  // The bound comes from EnumCount, so a member added later is covered without a change here.
  for (int i = 0; i < EnumCount<TpvxTypeOfCellInAxis>(); ++i)
    EXPECT_EQ(NameToEnum<TpvxTypeOfCellInAxis>(EnumToName(static_cast<TpvxTypeOfCellInAxis>(i))), i);
}

TEST(Types, SetStorageWidthsAndBitLayout) {
  static_assert(sizeof(TpvxDateTypes) == 1 && sizeof(TpvxRegionsOfField) == 1);
  static_assert(sizeof(TpvxItemsForStoreWithSlice) == 1 && sizeof(TpvxChangesInFilters) == 1);
  static_assert(sizeof(TpvxChangesInCube) == 2);
  // Seventeen members need bits 0 to 16, which is three bytes, yet the storage is four.
  static_assert(sizeof(TpvxSetAgrFunc) == 4 && sizeof(TpvxPropertiesOfCellAxis) == 4);
  // Forty-one members need bits 0 to 40, and six bytes hold them; the size is not rounded up to
  // eight.
  static_assert(sizeof(TpvxChangesInSlice) == 6);

  // af_FormulaDetail (16) lives in the third byte.
  TpvxSetAgrFunc f{af_FormulaDetail};
  // Byte and bit follow from the ordinal: 16 / 8 is byte 2 and the remainder 0 is its lowest bit.
  EXPECT_EQ(f.Data()[0], 0);
  EXPECT_EQ(f.Data()[1], 0);
  EXPECT_EQ(f.Data()[2], 1);
  EXPECT_EQ(f.ToBits(), 1u << 16);

  TpvxChangesInSlice s{chs_DefaultRowHeight, chs_None};
  EXPECT_EQ(s.Data()[5], 1 << 0);  // bit 40
  // chs_None is an ordinary member with bit 0, so a set holding it is not the empty set.
  EXPECT_EQ(s.Data()[0], 1);
  EXPECT_EQ(TpvxChangesInSlice::FromBits(s.ToBits()), s);
  // Bits past the storage are dropped rather than written out of bounds.
  EXPECT_EQ(TpvxChangesInSlice::FromBits(~0ull).ToBits(), (1ull << 48) - 1);
}

TEST(Types, SetOperations) {
  using S = TpvxDateTypes;
  S a{odt_Year, odt_Month};
  S b{odt_Month, odt_Day};
  // Plus is union, times is intersection and minus is difference. The extra parentheses keep the
  // macro from splitting its arguments at the commas inside the braces.
  EXPECT_EQ(a + b, (S{odt_Year, odt_Month, odt_Day}));
  EXPECT_EQ(a * b, S{odt_Month});
  EXPECT_EQ(a - b, S{odt_Year});
  EXPECT_TRUE(a.Intersects(b));
  EXPECT_FALSE(S{odt_Year}.Intersects(S{odt_Day}));
  EXPECT_TRUE(S{odt_Year} <= a);
  // The comparison means subset, not size: both sets have two members, but odt_Year is not in b.
  EXPECT_FALSE(a <= b);
  EXPECT_TRUE(a >= S{});
  S c;
  EXPECT_TRUE(c.Empty());
  // Include has to return the set itself. If it returned a copy, the second member would be lost
  // and the count below would be 2.
  c.Include(odt_Quarter).include(odt_DayOfYear);
  c += odt_WeekNumber;
  EXPECT_EQ(c.Count(), 3);
  c.Exclude(odt_Quarter);
  c -= odt_WeekNumber;
  EXPECT_TRUE(c.contains(odt_DayOfYear));
  EXPECT_FALSE(c.Contains(odt_Quarter));
  EXPECT_EQ(c.Count(), 1);
  // Both ends of the range belong to the result.
  EXPECT_EQ(S::Range(odt_Month, odt_DayOfWeek), (S{odt_Month, odt_Day, odt_DayOfWeek}));
  c.Clear();
  EXPECT_TRUE(c.Empty());
}

TEST(Types, ConstantDataTypeSets) {
  // pvdt_Time, pvdt_Boolean and pvdt_Error are in none of them.
  for (auto t : {pvdt_Time, pvdt_Boolean, pvdt_Error, pvdt_NotImplemented}) {
    EXPECT_FALSE(pvxIntegerTypes.Contains(t));
    EXPECT_FALSE(pvxFloatTypes.Contains(t));
    EXPECT_FALSE(pvxNumericTypes.Contains(t));
    EXPECT_FALSE(pvxDateTypes.Contains(t));
    EXPECT_FALSE(pvxStringTypes.Contains(t));
  }
  // The count catches a member added or dropped that the single Contains checks would miss.
  EXPECT_EQ(pvxNumericTypes.Count(), 8);
  EXPECT_TRUE(pvxNumericTypes.Contains(pvdt_BCD));
  EXPECT_TRUE(pvxNumericTypes.Contains(pvdt_LargeInteger));
  EXPECT_TRUE(pvxDateTypes.Contains(pvdt_TimeStamp));
  EXPECT_EQ(pvxStringTypes, (TpvxDataTypes{pvdt_String, pvdt_WideString}));

  EXPECT_EQ(VarianceFuncs.Count(), 4);
  EXPECT_TRUE(RestrucFuncs.Contains(af_FormulaDetail));
  // Only the detail variant is in RestrucFuncs, so ScriptFuncs, which holds both, is not a subset
  // of it.
  EXPECT_FALSE(RestrucFuncs.Contains(af_Formula));
  EXPECT_TRUE(VarianceFuncs <= RestrucFuncs);
  EXPECT_TRUE(FinalFuncs <= RestrucFuncs);
  EXPECT_EQ(ScriptFuncs, (TpvxSetAgrFunc{af_Formula, af_FormulaDetail}));
  EXPECT_EQ(CanCreateAllCellsFuncs, TpvxSetAgrFunc{af_Formula});
}

TEST(Types, Tables) {
  EXPECT_EQ(stZeroOrHidden, 24);
  // A day-of-week split field of Sales keeps the name files store.
  EXPECT_EQ(std::string(DateNamePrefixTable[odt_DayOfWeek]) + "Sales", "#DayOfWeeek_Sales");
  // The tables are indexed directly by ordinal, so reordering an enumeration without its table
  // pairs the wrong strings.
  EXPECT_STREQ(DateNamePrefixTable[odt_Year], "#Year_");
  EXPECT_STREQ(TimeNamePrefixTable[ott_Millisecond], "#Millisecond_");
  EXPECT_STREQ(DateLabelPrefixTable[odt_Year], "SYearPrefix");
  EXPECT_STREQ(TimeLabelPrefixTable[ott_Hour], "SHourPrefix");
  EXPECT_EQ(cpvHashSizeOfDatePath[odt_Year], 512);  // years 0..4095
  // 125 * 8 = 1000, one bit for each millisecond 0 to 999, just as 512 * 8 covers the 4096 years
  // above.
  EXPECT_EQ(cpvHashSizeOfTimePath[ott_Millisecond], 125);
  // Day numbers run to 366 and milliseconds to 999, more than one byte can hold.
  EXPECT_EQ(cpvSizeOfDatePath[odt_DayOfYear], 2);
  EXPECT_EQ(cpvSizeOfTimePath[ott_Millisecond], 2);
  EXPECT_STREQ(sFuncCaptions[af_Sum], "sSumCaption");
  EXPECT_STREQ(sFuncCaptions[af_FormulaDetail], "sFuncDetCaption");
  EXPECT_STREQ(sFuncLabels[af_FirstValue], "sFirstValuePrefix");
  EXPECT_STREQ(sFuncLabels[af_None], "");
  EXPECT_EQ(pvxCompareHelper[false], -1);
  EXPECT_EQ(pvxCompareHelper[true], 1);
}

TEST(Types, ValueEventsComputeIntoTheVariantGiven) {
  TpvxGetValue get = [](Variant& Result) { Result = Variant(int32_t(42)); };
  TpvxGetValue2 get2 = [](Variant& Result, bool Final) { Result = Variant(Final); };
  Variant v;
  get(v);
  EXPECT_EQ(v.AsInteger(), 42);
  get2(v, true);
  EXPECT_TRUE(v.AsBoolean());
  // Equality is tested first because the helper table has no entry for it: 7 > 3 picks index 1,
  // giving 1, and 3 > 7 picks index 0, giving -1.
  TpvxIntegerCompare cmp = [](int32_t a, int32_t b) { return a == b ? 0 : pvxCompareHelper[a > b]; };
  EXPECT_EQ(cmp(7, 3), 1);
  EXPECT_EQ(cmp(3, 7), -1);
}
