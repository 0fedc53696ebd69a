// The cube's rows as one XML document in one of three flat schemas (a
// persisted rowset, a dataset with an inline XML Schema, a data packet), or
// a pivot table's axes and data cells as an XML for Analysis response. The document is
// written as it is produced, in the same form the component set's XML
// writer gives: the header line, then the tree without line breaks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "export/filters/pvxcustomexport.h"
#include "foundation/pvxtypes.h"
#include "rtl/variant.h"

enum TpvxXMLFormat : uint8_t { xfRowset, xfDataset, xfDataPacket, xfXMLA };

extern const char* const XMLFormatStr[4];

class TpvxXMLExport : public TpvxCustomExportFilter {
public:
  explicit TpvxXMLExport(TComponent* AOwner = nullptr);
  explicit TpvxXMLExport(TNoRegister);

  std::string GetDescription() const override;
  TModalResult ShowModal() override;
  // Declines without a file name and a stream, and for the analysis
  // schema without a pivot table, whose axes and cells it needs.
  bool Start() override;
  void Run() override;
  void Finish() override;

  TpvxXMLFormat XMLFormat() const { return FXMLFormat; }
  void SetXMLFormat(TpvxXMLFormat Value) { FXMLFormat = Value; }

  // "#x" becomes "sysfield_x"; blanks and control characters at the ends go.
  static std::string CheckFieldName(std::string_view S);
  // CheckFieldName, then made a valid XML name: a character a name may not
  // hold becomes "_xHHHH_" (its code point in hexadecimal), as does an
  // underscore that would read as the start of such an escape.
  static std::string FieldNameToXMLName(std::string_view S);
  // A value as schema text: numbers with "." and every digit they need,
  // dates as yyyy-mm-ddThh:nn:ss.zzz0000, other values as their text.
  static std::string VarToValidXml(const Variant& V);
  static TVarType DataTypeToVarType(TpvxDataType DataType);
  static std::string VarTypeToXSD(TVarType VType);

protected:
  void BuildOptionsForm(TpvxExportOptionsForm& AForm) override;
  void ApplyOptionsForm(const TpvxExportOptionsForm& AForm) override;

private:
  void Init();
  void BuildRowset();
  void BuildDataset();
  void BuildDataPacket();
  void BuildXMLA();

  TpvxXMLFormat FXMLFormat = xfXMLA;
};

// Escapes a text for an XML attribute value (line breaks, tabs, quotes and
// markup as character references) or for element text (&, <, >). Control
// characters XML cannot carry become U+FFFD.
void pvAppendXMLAttrText(std::string& AOut, std::string_view S);
void pvAppendXMLElementText(std::string& AOut, std::string_view S);
