// What a grid shows as one HTML table with a style sheet made from the
// grid's cell styles: the cube's rows (a header row of field labels, one
// row per record) or a pivot table (header cells with their spans, then a
// row per data row). Plain HTML, or HTML meant for a
// spreadsheet program (office namespaces, a workbook block, text format
// for the non-data styles and plain numbers in the data cells).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "export/filters/pvxcustomexport.h"
#include "foundation/pvxtypes.h"
#include "rtl/sysutils.h"
#include "rtl/variant.h"

enum TpvxHTMLFormat : uint8_t { hfHTML, hfExcel };

class TpvxHTMLExport : public TpvxCustomExportFilter {
public:
  explicit TpvxHTMLExport(TComponent* AOwner = nullptr);
  explicit TpvxHTMLExport(TNoRegister);

  std::string GetDescription() const override;
  TModalResult ShowModal() override;
  bool Start() override;
  void Run() override;
  void Finish() override;

  TpvxHTMLFormat HTMLFormat() const { return FExportFormat; }
  void SetHTMLFormat(TpvxHTMLFormat Value) { FExportFormat = Value; }
  bool RepeatValues() const { return FRepeatValues; }
  void SetRepeatValues(bool Value) { FRepeatValues = Value; }
  // The decimal separator of the numbers in spreadsheet-flavoured data
  // cells; the process-wide settings are not touched.
  char DecimalSeparator() const { return FDecimalSeparator; }
  void SetDecimalSeparator(char Value) { FDecimalSeparator = Value; }

  // Cells and rows as the document holds them.
  static std::string GetHTMLCell(int32_t RowSpan, int32_t ColSpan, std::string_view Value, int32_t Style,
                                 TAlignment Alignment);
  static std::string GetHTMLDataCell(std::string_view Value, int32_t Style, TAlignment Alignment);
  static std::string GetTR(std::string_view AString);
  // &, <, >, " as entities.
  static std::string EscapeHTML(std::string_view S);
  static void AppendEscaped(std::string& AOut, std::string_view S);
  // A line break and the data cell, at the end of AOut.
  static void AppendHTMLDataCell(std::string& AOut, std::string_view Value, int32_t Style, TAlignment Alignment);

protected:
  void BuildOptionsForm(TpvxExportOptionsForm& AForm) override;
  void ApplyOptionsForm(const TpvxExportOptionsForm& AForm) override;

private:
  void Init();
  void Writeln(std::string_view S);
  void WriteHeader();
  void WriteStyle(int32_t AIndex, const TpvxCustomThemeStyle* AStyle);
  void WriteFooter();
  void PerformExportCube();
  void PerformExportSlice();
  // The text of a number in a spreadsheet-flavoured data cell: a float at
  // most 15 significant digits, with ANumbers' decimal separator.
  static std::string NumberText(const Variant& V, const TFormatSettings& ANumbers);
  // The settings of those texts: the locale-free ones with DecimalSeparator.
  TFormatSettings NumberSettings() const;

  TpvxHTMLFormat FExportFormat = hfHTML;
  // The header rows above the data being assembled; the row headers of
  // the data rows are made row by row.
  std::vector<std::string> ATempArray;
  bool FRepeatValues = false;
  char FDecimalSeparator = ',';
};
