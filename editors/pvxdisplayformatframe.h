// The display format frame: a category (the format kind), the predefined
// formats of that category drawn by a sample value, and the format string
// and decimal separator, which may also be typed. The measure and
// dimension editors place one on their "Display Format" page.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/pvxformats.h"
#include "platform/pvwidgets.h"

class TNativeWidget;

class TpvxFormatEditorFrame : public TComponent {
public:
  // The controls are placed on AParent; SetBounds lays them out.
  TpvxFormatEditorFrame(TComponent* AOwner, TNativeWidget* AParent);
  ~TpvxFormatEditorFrame() override;

  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);
  // Copies Value and shows it.
  void SetFormat(const TpvxFormat* Value);
  // The edited format, still owned by the frame (callers hand it to a
  // setter that copies it).
  TpvxFormat* GetFormat();

  // What a click in either list runs (public so tests drive it).
  void CategoryLBClick(TObject* Sender = nullptr);
  void FormatLBClick(TObject* Sender = nullptr);

  // The shown part of a predefined entry (before the first ";") and its
  // format string (after it).
  static std::string SampleOf(const std::string& AEntry);
  static std::string FormatOf(const std::string& AEntry);

  TGroupBox* CategoryL;
  TListBox* CategoryLB;
  TGroupBox* FormatL;
  TListBox* FormatLB;
  TGroupBox* GroupBox1;
  TLabel* FormatStrL;
  TEdit* FormatE;
  TLabel* SeparatorL;
  TEdit* SeparatorE;

private:
  void FormatLBDrawItem(TObject* Control, int32_t Index, const TRect& R, uint32_t State, TCanvas* C);
  int32_t Category() const;

  std::unique_ptr<TpvxFormat> FFormat;
};
