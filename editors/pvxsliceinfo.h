// The slice information window: how many source records and fields per
// region a slice has, its row and column counts, and how long the last
// load of its cube and the last calculation of its cells took. It changes
// nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pvforms.h"
#include "platform/pvwidgets.h"

class TpvxSlice;

class TpvxInfoForm : public TForm {
public:
  explicit TpvxInfoForm(TComponent* AOwner = nullptr);

  // Writes the slice's figures into the value labels (0 for what a slice
  // without a cube or record store cannot tell).
  void Fill(TpvxSlice* ASlice);
  // Fill and the modal run.
  void ShowInfo(TpvxSlice* ASlice);

  // Seconds with three decimals in the locale's notation.
  static std::string SecondsText(uint32_t AMilliseconds);

  TLabel* lVersion;
  TGroupBox* GroupBox1;
  TGroupBox* GroupBox2;
  TButton* Button1;
  // Caption and value labels of the rows, geometry first, in table order.
  std::vector<TLabel*> Captions;
  std::vector<TLabel*> Values;

private:
  void UpdateCaptions();
  void AddRow(TGroupBox* ABox, int32_t ARow);
};

// The information window of a slice, shown modally.
void pvxShowSliceInfo(TComponent* AOwner, TpvxSlice* ASlice);
