// The windows of "Open data file…": the choice of a database's table, the
// preview of the first rows with each column's type (changeable), the
// separator and the header switch, and the progress bar with Cancel that
// shows while a file is checked or loaded.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "demo/pvdemoimport.h"
#include "platform/pvforms.h"
#include "platform/pvwidgets.h"

// A modal window with a bar: Run shows it and runs ABody inside its modal
// run; ABody reads through the progress function it is given, which moves
// the bar (at most every 50 ms, so at least every 100 ms while rows come)
// and answers false once Cancel was pressed or the window closed.
class TDemoProgressForm : public TForm {
public:
  TDemoProgressForm(const std::string& ACaption, const std::string& AText);
  // True when ABody ran to its end; false when it stopped at a cancel (the
  // EAbort it raised then is taken here). Any other error passes out.
  bool Run(const std::function<void(const TCSVProgress&)>& ABody);
  double Fraction() const { return FFraction; }
  bool Cancelled() const { return FCancelled; }
  // Draws the bar as it shows (the pictures and tests draw it too).
  void PaintBar(TCanvas* ACanvas) const;
  // Sets the bar as a progress report would, without waiting for events.
  void SetFraction(double AValue);

  TLabel Text;
  TPaintBox Bar;
  TButton CancelB;

protected:
  void WndProc(TMessage& Message) override;

private:
  bool Report(int64_t ADone, int64_t ATotal);
  std::function<void(const TCSVProgress&)> FBody;
  std::exception_ptr FError;
  double FFraction = 0;
  bool FCancelled = false;
  bool FFinished = false;
  uint64_t FLastPaint = 0;
};

// The table or view of a database to import.
class TDemoTableChooser : public TButtonDialog {
public:
  TDemoTableChooser(const std::string& AFileName, const std::vector<std::string>& ATables);
  std::string Table() const;
  TLabel Prompt;
  TListBox Tables;
};

// The first rows of an import, its columns' types and (for a CSV file) the
// separator and the header switch. A changed separator or header checks
// the file again through ARescan (an error keeps the rows shown and says
// why); a type that a value cannot take is refused with that value's line
// and column.
class TDemoImportPreview : public TButtonDialog {
public:
  using TRescan = std::function<std::unique_ptr<TDemoImport>(const TCSVOptions&, std::string& AWhy)>;
  TDemoImportPreview(std::unique_ptr<TDemoImport>& AImport, TRescan ARescan);

  void ChooseSeparator(int32_t AIndex);
  void SetHeader(bool AValue);
  void ChooseColumn(int32_t AIndex);
  void ChooseType(int32_t AIndex);
  // The table as the memo shows it.
  std::string TableText() const;
  const std::string& Message() const { return FMessage; }

  TLabel SeparatorLabel, ColumnLabel, TypeLabel, Info, Note;
  TComboBox Separator, Column, Type;
  TCheckBox Header;
  TMemo Rows;

private:
  void Fill();
  void ShowColumn();
  // Checks the file again with other options; AFailure leads the reason
  // when it cannot be read so.
  void Rescan(const TCSVOptions& AOptions, const std::string& AFailure);
  void Say(const std::string& AText);
  std::unique_ptr<TDemoImport>& FImport;
  TRescan FRescan;
  std::string FMessage;
  bool FFilling = false;
};
