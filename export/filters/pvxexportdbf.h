// The cube's rows, as the cube grid lists them, as one dBASE III table: a
// 32-byte header, a 32-byte descriptor per column, the terminator 0x0D,
// fixed-length records of space-padded text and the end mark 0x1A.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "export/filters/pvxcustomexport.h"
#include "foundation/pvxtypes.h"

class TpvxExportCubeRows;

class TpvxDBFExport : public TpvxCustomExportFilter {
public:
  explicit TpvxDBFExport(TComponent* AOwner = nullptr);
  explicit TpvxDBFExport(TNoRegister);

  std::string GetDescription() const override;
  TModalResult ShowModal() override;
  bool Start() override;
  void Run() override;
  void Finish() override;


  // The field length and decimals of a data type.
  static int32_t GetDataTypeSize(TpvxDataType DataType);
  static int32_t GetDataTypeDigits(TpvxDataType DataType);
  static char GetFieldType(TpvxDataType DataType);
  // The descriptor names of the given field names: upper case, at most 10
  // bytes cut at a character boundary, made unique by a "_n" suffix.
  static std::vector<std::string> MakeFieldNames(const std::vector<std::string>& ANames);

protected:
  void BuildOptionsForm(TpvxExportOptionsForm& AForm) override;
  void ApplyOptionsForm(const TpvxExportOptionsForm& AForm) override;

private:
  void Init();
  // The length of each field, and in ADecimals its decimals.
  static std::vector<int32_t> SizeFields(TpvxExportCubeRows& ARows, std::vector<int32_t>& ADecimals);
};
