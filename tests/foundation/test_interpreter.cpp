// The interpreter stub, the factories' defaults and the current cell of the
// script-visible collections.
#include <gtest/gtest.h>

#include <memory>

#include "foundation/pvxinterpreter.h"

TEST(InterpreterStub, KeepsTextAndLanguageAndRunsNothing) {
  // No scripting bridge in this program: the factory gives the stub.
  IpvInterpreterRef intf = CreateInterpreter(nullptr);
  ASSERT_NE(dynamic_cast<TpvxInterpreterStub*>(intf.get()), nullptr);
  EXPECT_TRUE(intf->GetCompiled());
  EXPECT_FALSE(intf->Compile());
  EXPECT_EQ(intf->GetErrorMsg(), "");
  EXPECT_EQ(intf->GetScript()->Count(), 0);
  EXPECT_EQ(intf->GetScriptLanguage(), "");
  intf->SetScriptLanguage("JScript");
  EXPECT_EQ(intf->GetScriptLanguage(), "JScript");
  TStringList text;
  text.Add("a");
  text.Add("b");
  intf->SetScript(&text);
  EXPECT_EQ(intf->GetScript()->Text(), "a\nb\n");
  intf->SetScript(intf->GetScript());
  EXPECT_EQ(intf->GetScript()->Count(), 2);
  intf->AddVariable("X", "Integer", Variant(1));
  EXPECT_EQ(intf->GetFunctionPointer("F"), nullptr);
  EXPECT_TRUE(intf->CallFunction(nullptr, Null()).IsEmpty());
  EXPECT_EQ(intf->GetObject(), nullptr);
  intf->Clear();
  EXPECT_EQ(intf->GetScript()->Count(), 0);
  EXPECT_TRUE(intf->GetCompiled());
  EXPECT_EQ(intf->GetScriptLanguage(), "JScript");
}

TEST(InterpreterStub, PlainScriptObjectsWithoutTheBridge) {
  std::unique_ptr<TCommonScriptItems> dims(CreateDimensions(nullptr));
  std::unique_ptr<TCommonScriptItems> meas(CreateMeasures(nullptr));
  std::unique_ptr<TpvxCustomObject> obj(CreateCustomObject(nullptr));
  EXPECT_EQ(dims->Count(), 0);
  EXPECT_EQ(meas->IndexOf("x"), -1);
  EXPECT_TRUE(obj->ValueIsNil());
  int v = 0;
  obj->FValue = &v;
  EXPECT_FALSE(obj->ValueIsNil());
  EXPECT_EQ(dims->FXLevel, 0);
  EXPECT_FALSE(dims->FTotalOnX);
}

TEST(ScriptItems, CurrentCellMapsBaseAndSecondToXAndY) {
  TCommonScriptItems items;
  // Base axis X with 3 levels, Y with 2: a cell at X level 1 is a total by
  // column, at Y level 1 a leaf by row.
  items.SetCurrentCell(true, 3, 2, 1, 1, 7, 9);
  EXPECT_EQ(items.FXLevel, 1);
  EXPECT_EQ(items.FIndexInXLevel, 7);
  EXPECT_EQ(items.FYLevel, 1);
  EXPECT_EQ(items.FIndexInYLevel, 9);
  EXPECT_TRUE(items.FTotalOnX);
  EXPECT_FALSE(items.FTotalOnY);
  EXPECT_EQ(items.FBaseAdditionalTotalIndex, -1);
  EXPECT_EQ(items.FSecondAdditionalTotalIndex, -1);
  // Base axis Y: the base terms land on Y.
  items.SetCurrentCell(false, 3, 2, 1, 2, 7, 9, 0, -1);
  EXPECT_EQ(items.FYLevel, 1);
  EXPECT_EQ(items.FIndexInYLevel, 7);
  EXPECT_EQ(items.FXLevel, 2);
  EXPECT_EQ(items.FIndexInXLevel, 9);
  EXPECT_FALSE(items.FTotalOnX);
  EXPECT_FALSE(items.FTotalOnY);
  EXPECT_EQ(items.FBaseLevel, 1);
  EXPECT_EQ(items.FSecondLevel, 2);
  EXPECT_EQ(items.FBaseAdditionalTotalIndex, 0);
  // The grand total counts as a total on both axes, also on an axis
  // without fields.
  items.SetCurrentCell(true, 0, 1, -1, -1, 0, 0);
  EXPECT_TRUE(items.FTotalOnX);
  EXPECT_TRUE(items.FTotalOnY);
  EXPECT_EQ(items.FRow, 0);
  EXPECT_EQ(items.FCol, 0);
}
