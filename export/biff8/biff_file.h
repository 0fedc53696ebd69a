// A complete Excel 97-2003 file: the workbook stream and the two summary
// property-set streams in a compound file.
//
//   TBiffWorkbook wb;
//   TBiffSheet* sh = wb.NewSheet("Data");
//   TBiffXFData xf;                       // a cell format with its own font
//   xf.Font = wb.AddFont(std::move(font));
//   sh->AddText(0, 0, wb.AddXF(xf), "Name");
//   sh->AddNumber(1, 0, 15, 42.5);        // XF 15: the default cell format
//   sh->MergeCells({0, 0, 3, 0});         // left, top, right, bottom
//   BiffSaveWorkbookToFile(wb, "out.xls", info, u"password");  // or no password
#pragma once

#include <cstdint>
#include <string>

#include "export/biff8/biff_workbook.h"
#include "rtl/types.h"

class TStream;

struct TBiffSummaryInfo {
  std::string Title, Subject, Author, Keywords, Comment, Revision, AppName;
  std::string Category, Company, Manager;
  TDateTime CreationTime = 0;  // 0: no time properties
  int32_t Security = 0;
};

// The "\x05SummaryInformation" and "\x05DocumentSummaryInformation" streams.
void BiffWriteSummaryInfo(TStream* Out, const TBiffSummaryInfo& Info);
void BiffWriteDocSummaryInfo(TStream* Out, const TBiffSummaryInfo& Info);

// Writes the workbook (through a record stream cached in anonymous
// temporary files) and wraps it with the summary streams into a compound
// file, copying the workbook stream from those files in pieces. A non-empty Password encrypts the workbook stream; the derived key
// is dropped from the workbook again when the export ends, whatever happens.
void BiffSaveWorkbook(TBiffWorkbook& Workbook, TStream* Out, const TBiffSummaryInfo& Info,
                      const std::u16string& Password = {});
// The same into a file, written beside it and renamed into place, so a
// failure never leaves a partly written file.
void BiffSaveWorkbookToFile(TBiffWorkbook& Workbook, const std::string& FileName, const TBiffSummaryInfo& Info,
                            const std::u16string& Password = {});
