// The generated orders cube of the bridge's slice tests, opened from its own
// cube stream as a file would be, and a test fixture of a slice over it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cube/pvxcube.h"
#include "foundation/pvxservices.h"
#include "scripting/bridge/pvxqsinterpreter.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "tools/samplegen.h"

inline std::unique_ptr<TpvxCube> OpenOrdersCube(int32_t ARecords) {
  auto c = std::make_unique<TpvxCube>();
  if (!pvsample::OpenOrders(*c, ARecords, false)) ADD_FAILURE() << c->LastError();
  return c;
}

// A slice over the orders cube for the tests of its scripts, with the
// scripting started and the messages the slice shows kept in Messages.
// OpenSlice makes the cube and the empty slice; TearDown frees them and
// routes messages back.
class OrdersSliceTest : public ::testing::Test {
protected:
  void OpenSlice(int32_t ARecords) {
    pvxInitScripting();
    OldShow = pvxSetShowMessageProc([this](const std::string& AMessage) { Messages.push_back(AMessage); });
    Cube = OpenOrdersCube(ARecords);
    Slice = std::make_unique<TpvxSlice>();
    Slice->SetCube(Cube.get());
  }
  void TearDown() override {
    Slice.reset();
    Cube.reset();
    pvxSetShowMessageProc(OldShow);
  }
  // Regions on the columns, categories on the rows, the sum of the amounts
  // ("Amount"), and no message yet.
  void LayOutAmountByRegionAndCategory() {
    Slice->BeginUpdate();
    Slice->XAxisContainer()->AddDimension(Field("Region"));
    Slice->YAxisContainer()->AddDimension(Field("Category"));
    M().AddMeasure(Field("Amount"), "Amount", "Sum of amount", af_Sum);
    Slice->EndUpdate();
    Messages.clear();
  }
  TpvxSliceField* Field(const std::string& AName) { return Slice->SliceFields()->GetItemByName(AName); }
  TpvxMeasuresContainer& M() { return *Slice->MeasuresContainer(); }
  void UseLanguage(const char* ALanguage, const char* AProgram) {
    Slice->SetScriptLanguage(ALanguage);
    Slice->GetScript()->SetText(AProgram);
  }
  // Drops the measures from AKeep on.
  void KeepMeasures(int16_t AKeep) {
    Slice->BeginUpdate();
    while (M().GetCount() > AKeep) M().DeleteMeasure(static_cast<int16_t>(M().GetCount() - 1));
    Slice->EndUpdate();
  }

  TpvxShowMessageProc OldShow;
  std::unique_ptr<TpvxCube> Cube;
  std::unique_ptr<TpvxSlice> Slice;
  std::vector<std::string> Messages;
};
