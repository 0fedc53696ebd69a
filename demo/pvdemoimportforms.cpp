/*
 * Runs the dialogs between choosing a data file and loading it. The progress window does its work
 * on the calling thread: showing it posts a message, the handler of that message runs the body,
 * and the body's reports let waiting events through so that Cancel can be pressed. The preview
 * works on the caller's import through a reference, changes column kinds in place and swaps in a
 * new import after a successful rescan. While it sets its own controls, FFilling makes their
 * change handlers do nothing.
 */
#include "demo/pvdemoimportforms.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "platform/pvapplication.h"
#include "platform/pvcanvas.h"

namespace {

// WndProc starts the body on this number, so no other message sent to the form may use it.
constexpr uint32_t kStartBody = WM_USER + 92;
// The most characters a preview column shows.
constexpr size_t kPreviewWidth = 30;

uint64_t FormsNowMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Characters (code points) of a UTF-8 text.
size_t PreviewLength(const std::string& S) {
  size_t n = 0;
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted: "é" is two bytes
  // but adds 1.
  for (unsigned char c : S) n += (c & 0xC0) != 0x80;
  return n;
}

// A cell as one line of at most kPreviewWidth characters: line breaks and
// other control characters become spaces, a longer text ends in "…".
std::string PreviewCell(const std::string& S) {
  // Settled before copying, so a text of exactly 30 characters stays whole, while one of 31 keeps
  // 29 and gets the ellipsis as its thirtieth.
  const bool cut = PreviewLength(S) > kPreviewWidth;
  std::string r;
  size_t chars = 0;
  for (unsigned char c : S) {
    // Stops only at the first byte of a character, so a character of several bytes is not split.
    if (cut && (c & 0xC0) != 0x80 && ++chars > kPreviewWidth - 1) break;
    // The byte is unsigned here; as a signed char, the parts of non-ASCII characters would count
    // as below 0x20 and turn into spaces.
    r += c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
  }
  if (cut) r += "\u2026";
  return r;
}

// Pads by characters, not bytes, or columns with accented letters would shift. A text already wide
// enough comes back unchanged.
std::string PreviewPad(const std::string& S, size_t AWidth) {
  const size_t n = PreviewLength(S);
  return n >= AWidth ? S : S + std::string(AWidth - n, ' ');
}

// The Type box is filled in this order, and its item index is used directly as an index into this
// array.
const TImportKind kPreviewKinds[] = {ikText, ikInteger, ikLargeint, ikFloat, ikDate, ikDateTime, ikLocalDate};

}  // namespace

// ------------------------------------------------------------- progress

TDemoProgressForm::TDemoProgressForm(const std::string& ACaption, const std::string& AText) : TForm(nullptr) {
  SetCaption(ACaption);
  SetBorderStyle(bsDialog);
  SetClientSize(420, 110);
  Position = poOwnerFormCenter;
  Text.SetParent(this);
  // Named, so that a test (or the walker) tells the window by it.
  Text.SetName("ProgressText");
  Text.SetCaption(AText);
  Text.SetBounds(12, 10, 396, 20);
  Bar.SetParentWidget(Widget());
  Bar.SetBounds(12, 36, 396, 22);
  Bar.OnPaint = [this](TControl*, TCanvas* C) { PaintBar(C); };
  CancelB.SetParent(this);
  CancelB.SetName("CancelB");
  CancelB.SetCaption("Cancel");
  CancelB.SetCancel(true);
  CancelB.SetBounds(326, 72, 82, 26);
  // Just sets a flag; the body learns of it from the answer to its next report.
  CancelB.OnClick = [this](TObject*) { FCancelled = true; };
  // Posted rather than run here, so the window can finish showing before the long work begins.
  OnShow = [this](TObject*) { PostMessage(kStartBody); };
  OnCloseQuery = [this](TObject*, bool& ACanClose) {
    // Closing the window while the body runs is a cancel; the run ends
    // when the body has stopped.
    if (FBody && !FFinished) {
      FCancelled = true;
      ACanClose = false;
    }
  };
}

void TDemoProgressForm::PaintBar(TCanvas* ACanvas) const {
  const TRect r = Bar.ClientRect();
  ACanvas->Brush().Color = clWindow;
  ACanvas->Pen().Color = clGray;
  ACanvas->Rectangle(r);
  // The frame takes one pixel on each side: a bar 396 wide has 394 to fill, and a half fills 197.
  const int32_t filled = static_cast<int32_t>((r.Width() - 2) * std::clamp(FFraction, 0.0, 1.0));
  ACanvas->Brush().Color = clHighlight;
  if (filled > 0) ACanvas->FillRect(TRect(r.Left + 1, r.Top + 1, r.Left + 1 + filled, r.Bottom - 1));
  // Adding 0.5 rounds to the nearest whole number, so 0.426 shows as 43 %.
  const std::string pct = std::to_string(static_cast<int>(FFraction * 100 + 0.5)) + " %";
  // With a clear brush the text has no background box and the bar stays visible behind it; the
  // solid style is put back afterwards.
  ACanvas->Brush().Style = bsClear;
  ACanvas->TextOut((r.Width() - ACanvas->TextWidth(pct)) / 2, (r.Height() - ACanvas->TextHeight(pct)) / 2, pct);
  ACanvas->Brush().Style = bsSolid;
}

void TDemoProgressForm::SetFraction(double AValue) {
  FFraction = std::clamp(AValue, 0.0, 1.0);
  Bar.Invalidate();
}

// Painting and event handling happen at most once in 50 ms, which keeps frequent reports cheap. A
// press of Cancel is taken in during pvxProcessEvents, so the same call can already answer false.
// An unknown total of 0 leaves the bar empty.
bool TDemoProgressForm::Report(int64_t ADone, int64_t ATotal) {
  const uint64_t now = FormsNowMs();
  if (now - FLastPaint >= 50) {
    FLastPaint = now;
    SetFraction(ATotal > 0 ? static_cast<double>(ADone) / static_cast<double>(ATotal) : 0);
    pvxProcessEvents();
  }
  return !FCancelled && Visible();
}

void TDemoProgressForm::WndProc(TMessage& Message) {
  // Without a body, or once it has finished, a start message goes to the base class and runs
  // nothing.
  if (Message.Msg != kStartBody || !FBody || FFinished) return TForm::WndProc(Message);
  try {
    FBody([this](int64_t ADone, int64_t ATotal) { return Report(ADone, ATotal); });
  } catch (const EAbort&) {
    FCancelled = true;
  } catch (...) {
    // Other errors are kept instead of being thrown through the message handling; Run throws them
    // again after the window has closed.
    FError = std::current_exception();
  }
  // Has to come before the modal result, since OnCloseQuery refuses to close while a body is set
  // and not finished.
  FFinished = true;
  SetModalResult(FCancelled ? mrCancel : mrOk);
}

bool TDemoProgressForm::Run(const std::function<void(const TCSVProgress&)>& ABody) {
  FBody = ABody;
  // Clears what an earlier run left behind, so the same window can run another body.
  FFinished = FCancelled = false;
  FError = nullptr;
  ShowModal();
  // Closed before the body started: nothing ran.
  if (!FFinished) FCancelled = true;
  // Dropped before a kept error is thrown, so the form does not hold on to the body in either
  // case.
  FBody = nullptr;
  if (FError) std::rethrow_exception(FError);
  return !FCancelled;
}

// --------------------------------------------------------- table choice

TDemoTableChooser::TDemoTableChooser(const std::string& AFileName, const std::vector<std::string>& ATables)
    : TButtonDialog(nullptr, "Open data file", 380, 260) {
  Position = poOwnerFormCenter;
  Prompt.SetParent(Content());
  Prompt.SetCaption("Tables and views of " + std::filesystem::path(AFileName).filename().string() + ":");
  Prompt.SetBounds(8, 8, 364, 20);
  Tables.SetParent(Content());
  Tables.SetName("Tables");
  Tables.SetBounds(8, 32, 364, 220);
  for (const std::string& t : ATables) Tables.AddItem(t);
  // Selects the first table so that Table has an answer at once; with an empty list it returns an
  // empty string.
  if (!ATables.empty()) Tables.SetItemIndex(0);
}

std::string TDemoTableChooser::Table() const {
  const int32_t i = Tables.ItemIndex();
  return i >= 0 ? Tables.Item(i) : std::string();
}

// -------------------------------------------------------------- preview

TDemoImportPreview::TDemoImportPreview(std::unique_ptr<TDemoImport>& AImport, TRescan ARescan)
    : TButtonDialog(nullptr, "Open data file", 760, 470), FImport(AImport), FRescan(std::move(ARescan)) {
  Position = poOwnerFormCenter;
  auto place = [this](TWinControl& C, int32_t L, int32_t T, int32_t W, int32_t H) {
    C.SetParent(Content());
    C.SetBounds(L, T, W, H);
  };
  place(Info, 8, 6, 744, 20);
  place(SeparatorLabel, 8, 34, 70, 22);
  SeparatorLabel.SetCaption("Separator:");
  place(Separator, 80, 32, 130, 24);
  Separator.SetName("Separator");
  // Added in the order of cCSVSeparators, so ChooseSeparator can use the item index for that
  // array.
  for (char c : cCSVSeparators) Separator.AddItem(CSVSeparatorName(c));
  Separator.OnChange = [this](TObject*) { ChooseSeparator(Separator.ItemIndex()); };
  place(Header, 230, 32, 260, 24);
  Header.SetName("Header");
  Header.SetCaption("The first row names the columns");
  Header.OnClick = [this](TObject*) { SetHeader(Header.Checked()); };
  place(ColumnLabel, 8, 66, 70, 22);
  ColumnLabel.SetCaption("Column:");
  place(Column, 80, 64, 220, 24);
  Column.SetName("Column");
  Column.OnChange = [this](TObject*) { ChooseColumn(Column.ItemIndex()); };
  place(TypeLabel, 320, 66, 50, 22);
  TypeLabel.SetCaption("Type:");
  place(Type, 372, 64, 180, 24);
  Type.SetName("Type");
  for (TImportKind k : kPreviewKinds) Type.AddItem(ImportKindName(k));
  Type.OnChange = [this](TObject*) { ChooseType(Type.ItemIndex()); };
  place(Note, 8, 94, 744, 36);
  Note.SetWordWrap(true);
  place(Rows, 8, 134, 744, 328);
  Rows.SetName("Rows");
  Rows.SetReadOnly(true);
  Rows.SetWordWrap(false);
  // A fixed-width font, because TableText lines up its columns with spaces.
  Rows.Font().SetName("DejaVu Sans Mono");
  Rows.FontChanged();
  // Comes last, as it selects items in the lists filled above.
  Fill();
}

void TDemoImportPreview::Say(const std::string& AText) {
  FMessage = AText;
  Note.SetCaption(AText);
}

void TDemoImportPreview::Fill() {
  // Setting the controls below can call their handlers, and without this flag that could start
  // another rescan.
  FFilling = true;
  const TDemoImport& im = *FImport;
  const TCSVScan* csv = im.CSV();
  std::string info = im.Caption() + ": " + std::to_string(im.Rows()) + " rows, " + std::to_string(im.ColumnCount()) +
                     " columns; the first " + std::to_string(im.Preview().size()) + " rows:";
  Info.SetCaption(info);
  Separator.SetEnabled(csv != nullptr);
  Header.SetEnabled(csv != nullptr);
  if (csv) {
    const auto* at = std::find(std::begin(cCSVSeparators), std::end(cCSVSeparators), csv->Separator);
    Separator.SetItemIndex(static_cast<int32_t>(at - std::begin(cCSVSeparators)));
    Header.SetChecked(csv->Header);
  }
  // Keeps the chosen column over a rescan as far as it still exists: with index 5 chosen and 3
  // columns now, index 2 is taken. On the first fill nothing is chosen, and -1 becomes 0.
  const int32_t column = std::max(Column.ItemIndex(), 0);
  Column.Clear();
  for (int32_t i = 0; i < im.ColumnCount(); ++i) Column.AddItem(im.ColumnName(i));
  Column.SetItemIndex(std::min(column, im.ColumnCount() - 1));
  Rows.SetText(TableText());
  FFilling = false;
  // Called after the flag is cleared because ShowColumn sets and clears it itself.
  ShowColumn();
}

void TDemoImportPreview::ShowColumn() {
  const int32_t c = Column.ItemIndex();
  if (c < 0) return;
  FFilling = true;
  const bool fixed = FImport->KindFixed(c);
  Type.SetEnabled(!fixed);
  const auto* at = std::find(std::begin(kPreviewKinds), std::end(kPreviewKinds), FImport->Kind(c));
  // A fixed type may have no entry in the list, so no item is selected and its name is set as
  // plain text.
  Type.SetItemIndex(fixed ? -1 : static_cast<int32_t>(at - std::begin(kPreviewKinds)));
  if (fixed) Type.SetText(FImport->KindText(c));
  FFilling = false;
}

void TDemoImportPreview::Rescan(const TCSVOptions& AOptions, const std::string& AFailure) {
  std::string why;
  std::unique_ptr<TDemoImport> again = FRescan(AOptions, why);
  // The old import is replaced only by a successful one; after a failure or a cancel it stays in
  // use.
  if (again) FImport = std::move(again);
  // A cancelled check says nothing and keeps the rows shown.
  Say(again || why.empty() ? std::string() : AFailure + why);
  // Needed after a failure too: it puts the separator and the header box back to what the shown
  // import really uses.
  Fill();
}

void TDemoImportPreview::ChooseSeparator(int32_t AIndex) {
  const TCSVScan* csv = FImport->CSV();
  if (FFilling || !csv || AIndex < 0 || AIndex >= static_cast<int32_t>(sizeof cCSVSeparators)) return;
  // Choosing the present separator again would read the whole file for nothing.
  if (cCSVSeparators[AIndex] == csv->Separator) return;
  // The present header choice goes along, so changing one option keeps the other. The csv pointer
  // belongs to the old import and must not be used after this call.
  Rescan({cCSVSeparators[AIndex], csv->Header ? 1 : 0}, "With that separator the file cannot be read: ");
}

void TDemoImportPreview::SetHeader(bool AValue) {
  const TCSVScan* csv = FImport->CSV();
  if (FFilling || !csv || AValue == csv->Header) return;
  Rescan({csv->Separator, AValue ? 1 : 0}, "The file cannot be read so: ");
}

void TDemoImportPreview::ChooseColumn(int32_t AIndex) {
  if (FFilling || AIndex < 0) return;
  // A message about the column chosen before would mislead here.
  Say({});
  ShowColumn();
}

void TDemoImportPreview::ChooseType(int32_t AIndex) {
  const int32_t c = Column.ItemIndex();
  if (FFilling || c < 0 || AIndex < 0 || AIndex >= static_cast<int32_t>(std::size(kPreviewKinds))) return;
  std::string why;
  if (FImport->SetKind(c, kPreviewKinds[AIndex], why)) {
    Say({});
    // The second line of the table names the kinds, so it is built again.
    Rows.SetText(TableText());
  } else {
    Say(why);
  }
  // After a refusal this sets the Type box back to the kind the column still has.
  ShowColumn();
}

// Collects all cells first, names and kinds in the first two lines, since a column's width is
// known only when its longest cell has been seen.
std::string TDemoImportPreview::TableText() const {
  const TDemoImport& im = *FImport;
  const size_t n = static_cast<size_t>(im.ColumnCount());
  std::vector<std::vector<std::string>> lines(2);
  for (size_t i = 0; i < n; ++i) {
    lines[0].push_back(PreviewCell(im.ColumnName(static_cast<int32_t>(i))));
    lines[1].push_back("[" + im.KindText(static_cast<int32_t>(i)) + "]");
  }
  for (const auto& row : im.Preview()) {
    lines.emplace_back();
    // A row shorter than the column list is filled up with "(null)", so later loops can index n
    // cells in any line.
    for (size_t i = 0; i < n; ++i)
      lines.back().push_back(i < row.size() && row[i] ? PreviewCell(*row[i]) : std::string("(null)"));
  }
  std::vector<size_t> width(n, 0);
  for (const auto& l : lines)
    for (size_t i = 0; i < n; ++i) width[i] = std::max(width[i], PreviewLength(l[i]));
  std::string text;
  for (size_t k = 0; k < lines.size(); ++k) {
    std::string line;
    for (size_t i = 0; i < n; ++i) line += (i ? "  " : "") + PreviewPad(lines[k][i], width[i]);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
    // The rule goes under the kinds, above the data: widths 4 and 2 give "----  --".
    if (k == 1) {
      std::string rule;
      for (size_t i = 0; i < n; ++i) rule += (i ? "  " : "") + std::string(width[i], '-');
      text += rule + "\n";
    }
  }
  return text;
}
