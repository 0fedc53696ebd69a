#include "export/filters/pvxexportbiff.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>

#include "cube/pvxcubefields.h"
#include "export/biff8/biff_file.h"
#include "export/biff8/biff_rc4.h"
#include "export/biff8/biff_workbook.h"
#include "export/filters/pvxexportcolheaders.h"
#include "export/filters/pvxexportrowheaders.h"
#include "export/filters/pvxexportrows.h"
#include "foundation/pvxres.h"
#include "foundation/pvxutils.h"
#include "rtl/dateutils.h"
#include "rtl/format.h"
#include "rtl/unicode.h"

// ---------------------------------------------------------------- number formats

namespace {

bool AllDigits(const std::string& S) {
  if (S.empty()) return false;
  for (char c : S)
    if (c < '0' || c > '9') return false;
  return true;
}

// Excel shows at most 30 decimals.
constexpr int kMaxDecimals = 30;

// A literal text of an Excel format.
std::string Quoted(const std::string& S) {
  std::string q = "\"";
  for (char c : S)
    if (c != '"') q += c;
  return q + "\"";
}

std::string CurrencySymbol(const std::string& S) {
  // A symbol made of letters is quoted so Excel does not read it as codes.
  bool plain = true;
  for (unsigned char c : S)
    if (std::isalpha(c) || c == '"' || c == '\\') plain = false;
  return plain ? S : Quoted(S);
}

// A date-time pattern of the display formats in Excel's terms: "n" stands
// for minutes there, and "ampm" for the am/pm marker.
std::string ExcelDateTimePattern(const std::string& S) {
  std::string out;
  out.reserve(S.size());
  char quote = 0;
  for (size_t i = 0; i < S.size(); ++i) {
    const char c = S[i];
    if (quote != 0) {
      if (c == quote) {
        out += '"';
        quote = 0;
      } else {
        out += c;
      }
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      out += '"';
    } else if (c == 'n' || c == 'N') {
      out += 'm';
    } else if ((c == 'a' || c == 'A') && S.compare(i, 4, "ampm") == 0) {
      out += "AM/PM";
      i += 3;
    } else {
      out += c;
    }
  }
  if (quote != 0) out += '"';
  return out;
}

}  // namespace

TpvxExcelNumberFormat pvxExcelNumberFormat(TpvxFormatKind AKind, const std::string& AFormatStr,
                                           const TFormatSettings& ASettings) {
  TpvxExcelNumberFormat r;
  if (AFormatStr.empty()) {
    // The built-in "0.00", and "m/d/yy h:mm" for date-times.
    r.Builtin = AKind == fkNumeric ? 2 : AKind == fkDateTime ? 22 : 0;
    return r;
  }
  if (AKind == fkBoolean) {
    // "False,True": True is stored as -1, so the negative section shows the
    // true word and the zero section the false one.
    const size_t comma = AFormatStr.find(',');
    if (comma == std::string::npos) return r;
    const std::string no = Quoted(AFormatStr.substr(0, comma)), yes = Quoted(AFormatStr.substr(comma + 1));
    r.Text = yes + ";" + yes + ";" + no;
    return r;
  }
  // Texts and custom routines have no Excel form.
  if (AKind != fkNumeric && AKind != fkDateTime) return r;
  if (AFormatStr[0] != '%') {
    r.Text = AKind == fkDateTime ? ExcelDateTimePattern(AFormatStr) : AFormatStr;
    return r;
  }
  // A specifier: the precision between the first "." and the last letter.
  const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(AFormatStr.back())));
  int precision = 0;
  const size_t dot = AFormatStr.find('.');
  if (dot != std::string::npos && AFormatStr.size() >= 2 && dot < AFormatStr.size() - 1) {
    const std::string digits = AFormatStr.substr(dot + 1, AFormatStr.size() - dot - 2);
    if (!AllDigits(digits) || digits.size() > 4) {
      r.Text = AFormatStr;  // not a precision: registered as it stands
      return r;
    }
    precision = std::min(std::atoi(digits.c_str()), kMaxDecimals);
  } else if (dot != std::string::npos) {
    r.Text = AFormatStr;
    return r;
  }
  const std::string zeros = "0." + std::string(static_cast<size_t>(precision), '0');
  switch (letter) {
    case 'd': r.Text = "#." + std::string(static_cast<size_t>(precision), '#'); break;
    case 'f': r.Text = zeros; break;
    case 'g': r.Builtin = 0; break;
    case 'n': r.Text = "#,##" + zeros; break;
    case 'm': {
      const std::string number = "#,##" + zeros;
      const std::string sym = CurrencySymbol(ASettings.CurrencyString);
      switch (ASettings.CurrencyFormat) {
        case 0: r.Text = sym + number; break;
        case 1: r.Text = number + sym; break;
        case 2: r.Text = sym + " " + number; break;
        case 3: r.Text = number + " " + sym; break;
        default: r.Text = number; break;
      }
      break;
    }
    default: r.Text = AFormatStr; break;
  }
  return r;
}

// ---------------------------------------------------------------- style cache

void TpvxBiffStyleCache::SetWorkbook(TBiffWorkbook* Value) {
  FWorkbook = Value;
  FStyles.clear();
}

int32_t TpvxBiffStyleCache::GetStyleId(const TpvxCustomThemeStyle* AStyle, TAlignment AAlignment,
                                       const TpvxFormat* AFormat) {
  if (AStyle == nullptr || AStyle->Index() < 0) return 15;
  const size_t k = static_cast<size_t>(AStyle->Index());
  if (FStyles.size() < k + 1) FStyles.resize(k + 1);
  for (const TRec& r : FStyles[k])
    if (r.Alignment == AAlignment &&
        (r.Format == AFormat || (r.Format != nullptr && AFormat != nullptr && r.Format->Equal(AFormat))))
      return r.ID;
  const int32_t id = CreateStyle(AStyle, AAlignment, AFormat);
  FStyles[k].push_back(TRec{id, AAlignment, AFormat});
  return id;
}

int32_t TpvxBiffStyleCache::GetFormat(const TpvxFormat* AFormat) {
  if (AFormat == nullptr || AFormat->TypeFormat() == nullptr) return 0;
  const TpvxTypeFormat* tf = AFormat->TypeFormat();
  const TpvxExcelNumberFormat f = pvxExcelNumberFormat(tf->Kind(), tf->FormatStr(), FormatSettings());
  if (f.Text.empty()) return f.Builtin;
  return FWorkbook->AddFormat(f.Text);
}

namespace {

bool IsNoColor(TColor C) { return C == pvclNone || C == pvclDefault; }

// A line width as an Excel border style: thin, medium or thick.
uint8_t LineStyle(double AWidth) { return AWidth < 1.5 ? 1 : AWidth < 2.5 ? 2 : 5; }

constexpr uint16_t kAutomaticColor = 0x7FFF;  // the font's automatic colour
constexpr uint16_t kWindowText = 64;          // system window text (borders)
constexpr uint16_t kWindowBackground = 65;    // system window background

}  // namespace

int32_t TpvxBiffStyleCache::CreateFont(const TpvxCustomThemeStyle* AStyle) {
  if (AStyle == nullptr) return 0;
  const TpvxFont& f = AStyle->Font();
  auto font = std::make_unique<TBiffFont>();
  // A font nobody set (the control's font) is shown as Arial 10.
  if (f.Size() > 0)
    font->Data.Height = f.Size() * 20;
  else if (f.Height() != 0)
    font->Data.Height = std::abs(f.Height()) * 1440 / TpvxFont::PixelsPerInch;
  else
    font->Data.Height = 200;
  if (f.HasStyle(fsItalic)) font->Data.Options |= 0x02;
  if (f.HasStyle(fsStrikeOut)) font->Data.Options |= 0x08;
  const TColor color = pvxExportTextColor(AStyle);
  font->Data.Color = IsNoColor(color)
                         ? kAutomaticColor
                         : static_cast<uint16_t>(FWorkbook->AddColor(static_cast<uint32_t>(pvxColorToRGB(color))));
  font->Data.Weight = f.HasStyle(fsBold) ? 700 : 400;
  font->Data.Underline = f.HasStyle(fsUnderline) ? 1 : 0;
  font->Data.Family = f.Pitch() == fpFixed ? 3 : 0;
  font->Data.Charset = f.CharSet() == TpvxFont::DefaultCharSet ? 0 : f.CharSet();
  font->SetName(pvxExportFontName(f));
  return FWorkbook->AddFont(std::move(font));
}

int32_t TpvxBiffStyleCache::CreateStyle(const TpvxCustomThemeStyle* AStyle, TAlignment AAlignment,
                                        const TpvxFormat* AFormat) {
  if (AStyle == nullptr) return 15;
  TBiffXFData xf;
  // A cell format under the Normal style that uses all its own attributes;
  // without these bits readers show the cell as General in the default font.
  xf.Parent = 0;
  xf.UsedAttrs = 0x3F;
  xf.HAlign = AAlignment == taRightJustify ? 3 : AAlignment == taCenter ? 2 : 1;
  const uint8_t line = LineStyle(1);
  for (TBiffLine* l : {&xf.L, &xf.T, &xf.R, &xf.B}) {
    l->Style = line;
    l->Color = static_cast<uint8_t>(kWindowText);
  }
  if (!IsNoColor(AStyle->FillColor())) {
    xf.Patt = 1;
    xf.PattColor =
        static_cast<uint16_t>(FWorkbook->AddColor(static_cast<uint32_t>(pvxColorToRGB(AStyle->FillColor()))));
    xf.PattBgColor = kWindowBackground;
  }
  xf.Format = GetFormat(AFormat);
  xf.Font = CreateFont(AStyle);
  return FWorkbook->AddXF(xf);
}

// ---------------------------------------------------------------- filter

TpvxBIFFExport::TpvxBIFFExport(TComponent* AOwner) : TpvxCustomExportFilter(AOwner) { Init(); }

TpvxBIFFExport::TpvxBIFFExport(TNoRegister) : TpvxCustomExportFilter(TNoRegister{}) { Init(); }

TpvxBIFFExport::~TpvxBIFFExport() { ClearPassword(); }

void TpvxBIFFExport::Init() {
  FRepeatValues = false;
  FGridLines = true;
  SetDefaultExt(".xls");
  FDateFormat.TypeFormat()->SetKind(fkDateTime);
  FDateTimeFormat.TypeFormat()->SetKind(fkDateTime);
}

std::string TpvxBIFFExport::GetDescription() const { return pvxGet(9151); }

void TpvxBIFFExport::ClearPassword() {
  if (!FPassword.empty()) BiffSecureZero(FPassword.data(), FPassword.size() * sizeof(char16_t));
  FPassword.clear();
}

void TpvxBIFFExport::SetPassword(const std::string& Value) {
  std::u16string w = UTF8ToUTF16(Value);
  if (w.size() > MaxPasswordLength) {
    const size_t n = w.size();
    BiffSecureZero(w.data(), w.size() * sizeof(char16_t));
    throw Exception(Format(pvxGet(9180), {static_cast<int64_t>(n), static_cast<int64_t>(MaxPasswordLength)}));
  }
  ClearPassword();
  FPassword = std::move(w);
}

TModalResult TpvxBIFFExport::ShowModal() {
  if (Stream() != nullptr) return mrOk;
  IpvxExportDialogs* dialogs = Dialogs() != nullptr ? Dialogs() : pvxGetExportDialogs();
  if (dialogs == nullptr) return mrCancel;
  TpvxExportOptionsForm form;
  form.Caption = pvxGet(9182);
  form.PageCaption = pvxGet(9173);
  form.Pages = {pvxGet(9174), pvxGet(9175)};
  form.OkCaption = pvxResources()->Get("sOkBtn");
  form.CancelCaption = pvxResources()->Get("sCancelBtn");
  AddCheck(form, "cbRepeatValues", pvxResources()->Get("sRepeatAxesValues"), FRepeatValues, PivotSource() != nullptr);
  AddCheck(form, "cbGridLines", pvxGet(9155), FGridLines);
  AddCheck(form, "OpenCB", pvxGet(8706), FOpenAfterExport);
  AddCheck(form, "cbAutoCreateFile", pvxGet(9152), false);
  struct TInfo {
    const char* Name;
    int Text;
    std::string* Value;
  };
  const TInfo info[] = {{"edTitle", 9171, &Title},       {"edAuthor", 9162, &Author},   {"edKeywords", 9164, &Keywords},
                        {"edRevision", 9165, &Revision}, {"edAppName", 9167, &AppName}, {"edSubject", 9168, &Subject},
                        {"edCategory", 9169, &Category}, {"edCompany", 9170, &Company}, {"edManager", 9172, &Manager},
                        {"mmComment", 9163, &Comment}};
  for (const TInfo& i : info) {
    TpvxExportOptionsForm::TEdit e;
    e.Name = i.Name;
    e.Label = pvxGet(i.Text);
    e.Text = *i.Value;
    e.Page = pvxGet(9174);
    e.Multiline = i.Text == 9163;
    form.Edits.push_back(std::move(e));
  }
  for (const char* name : {"edPass1", "edPass2"}) {
    TpvxExportOptionsForm::TEdit e;
    e.Name = name;
    e.Label = pvxGet(name[6] == '1' ? 9176 : 9178);
    e.Page = pvxGet(9175);
    e.Password = true;
    if (name[6] == '1') e.Hint = pvxGet(9177);
    form.Edits.push_back(std::move(e));
  }
  // The typed passwords leave memory however the dialog ends.
  struct TWipe {
    TpvxExportOptionsForm& F;
    ~TWipe() { F.WipePasswords(); }
  } wipe{form};

  if (dialogs->ShowOptions(form) != mrOk) return mrCancel;
  const std::string& pass1 = form.Edit("edPass1")->Text;
  if (pass1 != form.Edit("edPass2")->Text) {
    dialogs->ShowError(pvxGet(9179));
    return mrCancel;
  }
  SetPassword(pass1);
  ReadCheck(form, "OpenCB", FOpenAfterExport);
  ReadCheck(form, "cbRepeatValues", FRepeatValues);
  ReadCheck(form, "cbGridLines", FGridLines);
  for (const TInfo& i : info) *i.Value = form.Edit(i.Name)->Text;
  bool autoCreate = false;
  ReadCheck(form, "cbAutoCreateFile", autoCreate);
  if (autoCreate) {
    // A new folder only its owner can enter: nobody can plant a file or a
    // link under the name before the export writes it.
    FAutoFolder = GetTempFolder();
    SetFileName(FAutoFolder + "/export" + DefaultExt());
    return mrOk;
  }
  TpvxSaveDialogSettings save;
  save.FileName = FileName();
  save.Filter = "Microsoft Excel 97/2000/XP (*.xls)|*.xls|All files|*.*";
  save.DefaultExt = ".xls";
  save.OverwritePrompt = OverwritePrompt();
  if (!DefaultPath().empty()) save.InitialDir = DefaultPath();
  if (!dialogs->ExecuteSave(save)) {
    ClearPassword();
    return mrCancel;
  }
  SetFileName(save.FileName);
  return mrOk;
}

bool TpvxBIFFExport::Start() {
  if (FileName().empty() && Stream() == nullptr) return false;
  ResolveFileName();
  FWB = std::make_unique<TBiffWorkbook>();
  FStyleCache.SetWorkbook(FWB.get());
  const TFormatSettings& fs = FormatSettings();
  FDateFormat.TypeFormat()->SetFormatStr(fs.ShortDateFormat);
  FDateTimeFormat.TypeFormat()->SetFormatStr(fs.ShortDateFormat + " " + fs.LongTimeFormat);
  return true;
}

void TpvxBIFFExport::Run() {
  if (PivotSource() != nullptr)
    CreateSliceSheet();
  else
    CreateCubeSheets();
  if (!FGridLines)
    for (int i = 0; i < FWB->GetSheetsCount(); ++i) FWB->GetSheet(i)->View.Options &= static_cast<uint16_t>(~0x0002u);
}

void TpvxBIFFExport::Finish() {
  std::unique_ptr<TBiffWorkbook> wb = std::move(FWB);
  FCurrentSheet = nullptr;
  FStyleCache.SetWorkbook(nullptr);
  // The password serves this one export.
  struct TWipe {
    TpvxBIFFExport* F;
    ~TWipe() { F->ClearPassword(); }
  } wipe{this};
  // The folder "Auto create file" made holds this export's file only: it
  // goes unless that file is written.
  struct TAutoFolder {
    std::string Dir;
    ~TAutoFolder() {
      if (!Dir.empty()) DeleteFolder(Dir);
    }
  } autoFolder{std::move(FAutoFolder)};
  FAutoFolder.clear();
  // A failed run leaves no file behind (and no half-written stream).
  if (!RunSucceeded() || wb == nullptr) return;
  TBiffSummaryInfo info;
  info.Title = Title;
  info.Subject = Subject;
  info.Author = Author;
  info.Keywords = Keywords;
  info.Comment = Comment;
  info.Revision = Revision;
  info.AppName = AppName;
  info.Category = Category;
  info.Company = Company;
  info.Manager = Manager;
  info.CreationTime = CreationTime();
  info.Security = 0;
  if (Stream() != nullptr) {
    BiffSaveWorkbook(*wb, Stream(), info, FPassword);
    return;
  }
  BiffSaveWorkbookToFile(*wb, FileName(), info, FPassword);
  if (!autoFolder.Dir.empty() && FileName() == autoFolder.Dir + "/export" + DefaultExt()) {
    autoFolder.Dir.clear();
    ::chmod(FileName().c_str(), 0600);
  }
  if (FOpenAfterExport) OpenDocument(FileName());
}

const TpvxCustomThemeStyle* TpvxBIFFExport::Style(int32_t AIndex) const {
  return Styles() != nullptr ? Styles()->GetStyle(AIndex) : nullptr;
}

int32_t TpvxBIFFExport::DataXF(int32_t AStyle, TAlignment AAlignment, const TpvxFormat* AFormat) {
  return FStyleCache.GetStyleId(Style(AStyle), AAlignment, AFormat);
}

const TpvxFormat* TpvxBIFFExport::DateFormat(const TpvxFormat* AFormat, TDateTime AValue) const {
  // A date keeps a date format even when its field shows numbers or text.
  if (AFormat != nullptr && AFormat->TypeFormat()->Kind() == fkDateTime && !AFormat->TypeFormat()->FormatStr().empty())
    return AFormat;
  // Without a pattern the grid shows the short date, and the long time
  // after it when the value has a time of day.
  uint16_t h = 0, m = 0, sec = 0, ms = 0;
  DecodeTime(AValue, h, m, sec, ms);
  return h != 0 || m != 0 || sec != 0 || ms != 0 ? &FDateTimeFormat : &FDateFormat;
}

void TpvxBIFFExport::WriteValue(TBiffSheet* ASheet, int32_t ARow, int32_t ACol, const Variant& AValue,
                                const std::string& AText, int32_t AStyle, TAlignment AAlignment,
                                const TpvxFormat* AFormat) {
  const TVarType t = AValue.VType();
  if (pvxIsNumericVarType(t) || t == varDate) {
    const double d = t == varDate ? AValue.AsDateTime() : AValue.AsDouble();
    // Excel has no infinities or NaNs: those stay text.
    if (std::isfinite(d)) {
      ASheet->AddNumber(ARow, ACol, DataXF(AStyle, AAlignment, t == varDate ? DateFormat(AFormat, d) : AFormat), d);
      return;
    }
  }
  const int32_t xf = DataXF(AStyle, AAlignment, AFormat);
  if (AText.empty())
    ASheet->AddBlank(ARow, ACol, xf);
  else
    ASheet->AddText(ARow, ACol, xf, AText);
}

std::string TpvxBIFFExport::UniqueSheetName(const std::string& ABase, int32_t ANumber) const {
  if (ANumber <= 1) return ABase;
  // "Title (2)", the base shortened so the whole stays within 31 characters.
  const std::string suffix = " (" + std::to_string(ANumber) + ")";
  std::u16string w = UTF8ToUTF16(ABase);
  if (w.size() + suffix.size() > 31) w.resize(31 - suffix.size());
  return UTF16ToUTF8(w) + suffix;
}

void TpvxBIFFExport::CreateCubeSheets() {
  TpvxExportCubeRows rows(this);
  const int32_t cols = rows.ColCount();
  if (cols > BIFF_MAX_COL + 1)
    throw EBiffError("The export has " + std::to_string(cols) + " columns; an Excel 97-2003 sheet holds at most " +
                     std::to_string(BIFF_MAX_COL + 1) + ".");
  const std::string name = pvxSheetName(GetTitle(rtWorksheet));
  const int32_t headerXF = FStyleCache.GetStyleId(Style(gsHeaderCells), taCenter, nullptr);

  // Per column: its display format and the shared string of each value,
  // made once per distinct value.
  std::vector<const TpvxFormat*> formats(static_cast<size_t>(cols));
  std::vector<std::vector<int32_t>> sst(static_cast<size_t>(cols));
  for (int32_t c = 0; c < cols; ++c) formats[static_cast<size_t>(c)] = rows.Field(c)->GetDisplayFormat();

  // Rows beyond a sheet's 65,536 continue on further sheets, each with the
  // header row again.
  TBiffSheet* sheet = nullptr;
  int32_t sheetNo = 0;
  int32_t at = 0;
  auto newSheet = [&]() {
    sheet = FWB->NewSheet(UniqueSheetName(name, ++sheetNo));
    for (int32_t c = 0; c < cols; ++c) sheet->AddText(0, c, headerXF, rows.Field(c)->CubeFieldDisplayLabel());
    at = 1;
  };
  newSheet();
  for (int32_t r = 0; r < rows.RowCount(); ++r) {
    if (at > BIFF_MAX_ROW) newSheet();
    const int32_t rec = rows.Record(r);
    for (int32_t c = 0; c < cols; ++c) {
      const int32_t idx = rows.ValueIndex(rec, c);
      const Variant& v = rows.Value(c, idx);
      const TVarType t = v.VType();
      const TpvxFormat* fmt = formats[static_cast<size_t>(c)];
      // Dates join the texts: a cube row shows its values' captions.
      if (pvxIsNumericVarType(t) || idx < 0) {
        WriteValue(sheet, at, c, v, idx < 0 ? std::string() : rows.Caption(c, idx), gsDataCells,
                   pvxIsNumericVarType(t) ? taRightJustify : taLeftJustify, fmt);
        continue;
      }
      // Texts: one shared string per distinct value of the column.
      std::vector<int32_t>& cache = sst[static_cast<size_t>(c)];
      if (static_cast<size_t>(idx) >= cache.size()) cache.resize(static_cast<size_t>(idx) + 1 + cache.size() / 2, -2);
      int32_t& s = cache[static_cast<size_t>(idx)];
      if (s == -2) {
        const std::string& caption = rows.Caption(c, idx);
        s = caption.empty() ? -1 : FWB->AddString(caption);
      }
      const int32_t xf = DataXF(gsDataCells, taLeftJustify, fmt);
      if (s < 0)
        sheet->AddBlank(at, c, xf);
      else
        sheet->AddCell(std::make_unique<TBiffTextCell>(at, c, xf, s));
    }
    // The row is whole: its block goes out once the next one starts.
    sheet->CommitRows(++at);
    DoProgress(r);
  }
}

void TpvxBIFFExport::CreateCellRange(int32_t ACol, int32_t ARow, int32_t AColCount, int32_t ARowCount, int32_t ASST,
                                     int32_t AXF) {
  FCurrentSheet->AddCell(std::make_unique<TBiffTextCell>(ARow, ACol, AXF, ASST));
  if (AColCount <= 1 && ARowCount <= 1) return;
  for (int32_t r = ARow; r < ARow + ARowCount; ++r)
    for (int32_t c = ACol; c < ACol + AColCount; ++c)
      if (r != ARow || c != ACol) FCurrentSheet->AddBlank(r, c, AXF);
  FCurrentSheet->MergeCells(TBiffRect{ACol, ARow, ACol + AColCount - 1, ARow + ARowCount - 1});
}

bool TpvxBIFFExport::XAxisDrawProc(const TpvxExportHeader& ARec) {
  const int32_t sst = FWB->AddString(ARec.Text);
  const int32_t xf = FStyleCache.GetStyleId(Style(gsHeaderCells), ARec.Alignment, nullptr);
  const TpvxExportCellRect& t = ARec.TreeRect;
  if (!FRepeatValues) {
    CreateCellRange(FStartCol + t.Cell, FStartRow + t.Level, t.SizeCell, t.SizeLevel, sst, xf);
  } else {
    for (int32_t l = 0; l < t.SizeLevel; ++l)
      CreateCellRange(FStartCol + t.Cell, FStartRow + t.Level + l, t.SizeCell, 1, sst, xf);
  }
  return false;
}

bool TpvxBIFFExport::YAxisDrawProc(const TpvxExportHeader& ARec, int32_t ATag[2]) {
  // The shared string, the format and the merged ranges come in the walk's
  // order, as if the whole axis were written before the data. A header's
  // column is its level, on a tree-like axis too, where the levels are the
  // columns a line's caption and a measure's caption take beside each
  // other (one column for all would put both in one cell).
  ATag[0] = FWB->AddString(ARec.Text);
  ATag[1] = FStyleCache.GetStyleId(Style(gsHeaderCells), ARec.Alignment, nullptr);
  const TpvxExportCellRect& t = ARec.TreeRect;
  const int32_t col = FStartCol + t.Level;
  const int32_t row = FStartRow + t.Cell;
  if (!FRepeatValues) {
    if (t.SizeLevel > 1 || t.SizeCell > 1)
      FCurrentSheet->MergeCells(TBiffRect{col, row, col + t.SizeLevel - 1, row + t.SizeCell - 1});
  } else {
    for (int32_t i = 0; i < t.SizeCell; ++i)
      if (t.SizeLevel > 1) FCurrentSheet->MergeCells(TBiffRect{col, row + i, col + t.SizeLevel - 1, row + i});
  }
  return false;
}

void TpvxBIFFExport::RowHeaderCells(const TpvxExportRowHeaders::THeader& AHeader, int32_t ARow) {
  // The cells CreateCellRange makes of the header that fall in row ARow
  // (the first data row being 0), in its order.
  const TpvxExportCellRect& t = AHeader.Rect;
  const int32_t sst = AHeader.Tag[0], xf = AHeader.Tag[1];
  const int32_t col = FStartCol + t.Level;
  const int32_t row = FStartRow + ARow;
  if (!FRepeatValues) {
    if (ARow == t.Cell) FCurrentSheet->AddCell(std::make_unique<TBiffTextCell>(row, col, xf, sst));
    if ((t.SizeLevel > 1 || t.SizeCell > 1) && ARow < t.Cell + t.SizeCell)
      for (int32_t c = col; c < col + t.SizeLevel; ++c)
        if (ARow != t.Cell || c != col) FCurrentSheet->AddBlank(row, c, xf);
  } else if (ARow < t.Cell + t.SizeCell) {
    FCurrentSheet->AddCell(std::make_unique<TBiffTextCell>(row, col, xf, sst));
    for (int32_t c = col + 1; c < col + t.SizeLevel; ++c) FCurrentSheet->AddBlank(row, c, xf);
  }
}

void TpvxBIFFExport::CreateSliceSheet() {
  IpvxExportPivotSource* src = PivotSource();
  const int32_t C = src->VisibleLevelCount(eaColumns);
  const int32_t R = src->VisibleLevelCount(eaRows);
  const int32_t colCount = std::max(src->ColCount(), 0);
  const int32_t rowCount = std::max(src->RowCount(), 0);
  // Refused before anything is built: a table larger than a sheet would
  // otherwise lose cells.
  const int64_t needRows = static_cast<int64_t>(C) + 1 + rowCount;
  const int64_t needCols = static_cast<int64_t>(R) + colCount;
  if (needRows > BIFF_MAX_ROW + 1 || needCols > BIFF_MAX_COL + 1)
    throw EBiffError("The pivot table needs " + std::to_string(needRows) + " rows and " + std::to_string(needCols) +
                     " columns; an Excel 97-2003 sheet holds at most " + std::to_string(BIFF_MAX_ROW + 1) +
                     " rows and " + std::to_string(BIFF_MAX_COL + 1) + " columns.");

  const int32_t cornerXF = FStyleCache.GetStyleId(Style(gsHeaderArea), taCenter, nullptr);
  const int32_t captionXF = FStyleCache.GetStyleId(Style(gsActiveDimension), taLeftJustify, nullptr);
  FCurrentSheet = FWB->NewSheet(pvxSheetName(GetTitle(rtWorksheet)));
  TBiffSheet* sheet = FCurrentSheet;

  auto corner = [&](int32_t ARows) {
    if (R <= 0 || ARows <= 0) return;
    for (int32_t r = 0; r < ARows; ++r)
      for (int32_t c = 0; c < R; ++c) sheet->AddBlank(r, c, cornerXF);
    sheet->MergeCells(TBiffRect{0, 0, R - 1, ARows - 1});
  };
  // The captions of an axis' visible levels in one row from AColumn on;
  // the number written.
  auto captions = [&](TpvxExportAxis AAxis, int32_t ARow, int32_t AColumn) {
    int32_t k = 0;
    for (int32_t l = 0; l < src->RealLevelCount(AAxis); ++l) {
      const TpvxExportLevelInfo info = src->LevelInfo(AAxis, l);
      if (!info.IsVisible) continue;
      const int32_t xf = info.IsMeasure ? FStyleCache.GetStyleId(Style(gsMeasure), taLeftJustify, nullptr) : captionXF;
      if (info.Caption.empty())
        sheet->AddBlank(ARow, AColumn + k, xf);
      else
        sheet->AddText(ARow, AColumn + k, xf, info.Caption);
      ++k;
    }
    return k;
  };

  FStartRow = 1;
  if (src->RealLevelCount(eaColumns) != 0) {
    corner(C);
    const int32_t k = captions(eaRows, C, 0);
    captions(eaColumns, 0, k);
    FStartCol = k;
  } else {
    corner(C + 1);
    FStartCol = R;
  }
  {
    // The column headers at their places; the places none covers (above a
    // tree's deeper lines) are blank header-area cells, as on the screen.
    const TpvxExportColumnHeaders colHeads(*src, C);
    for (const TpvxExportHeader& h : colHeads.Headers()) XAxisDrawProc(h);
    for (const TpvxExportCellRect& g : colHeads.Gaps())
      for (int32_t r = g.Level; r < g.Level + g.SizeLevel; ++r)
        for (int32_t c = g.Cell; c < g.Cell + g.SizeCell; ++c) sheet->AddBlank(FStartRow + r, FStartCol + c, cornerXF);
  }
  FStartCol = 0;
  FStartRow = C + 1;
  // The row headers are walked once; each row's cells are made with it.
  TpvxExportRowHeaders heads(*src, R, false,
                             [this](const TpvxExportHeader& h, int32_t ATag[2]) { YAxisDrawProc(h, ATag); });

  TpvxExportMeasureCell cell;
  const int32_t rows = std::max(rowCount, heads.EndRow());
  for (int32_t r = 0; r < rows; ++r) {
    for (const TpvxExportRowHeaders::THeader* h : heads.At(r)) RowHeaderCells(*h, r);
    if (r >= rowCount) {
      sheet->CommitRows(C + 2 + r);
      continue;
    }
    for (int32_t c = 0; c < colCount; ++c) {
      cell = TpvxExportMeasureCell();
      src->GetMeasureCell(c, r, cell);
      const int32_t style = cell.IsTotal || cell.IsGrandTotal ? gsDataCellsTotals : gsDataCells;
      WriteValue(sheet, C + 1 + r, R + c, cell.Value, cell.StrValue, style, cell.Alignment,
                 cell.Format != nullptr ? cell.Format : src->MeasureFormat(cell.MeasureIndex));
    }
    sheet->CommitRows(C + 2 + r);
    DoProgress(r);
  }
  FCurrentSheet = nullptr;
}
