/*
 * Assembles a compound file from the workbook stream and two property-set streams. BuildDocument
 * flushes the workbook into a record stream, registers that stream as a source read on demand, and
 * writes the summary streams directly. The two save functions differ only in where the finished
 * document goes. The record stream must stay alive until the document has been written, which is
 * why both are locals of the same function.
 */
#include "export/biff8/biff_file.h"

#include <memory>

#include "export/ole/pvxcbff.h"
#include "export/ole/pvxoleps.h"

void BiffWriteSummaryInfo(TStream* Out, const TBiffSummaryInfo& Info) {
  TOlepsStream ps;
  TOlepsPropSet* set = ps.Add(FMTID_SummaryInformation);
  set->AddAnsi(PIDSI_TITLE, Info.Title);
  set->AddAnsi(PIDSI_SUBJECT, Info.Subject);
  set->AddAnsi(PIDSI_AUTHOR, Info.Author);
  set->AddAnsi(PIDSI_KEYWORDS, Info.Keywords);
  // The info has no separate last author, so the author stands in for both properties.
  set->AddAnsi(PIDSI_LASTAUTHOR, Info.Author);
  set->AddAnsi(PIDSI_REVNUMBER, Info.Revision);
  set->AddAnsi(PIDSI_APPNAME, Info.AppName);
  set->AddAnsi(PIDSI_COMMENTS, Info.Comment);
  // A single time serves as both creation and last save time.
  if (Info.CreationTime != 0) {
    TFileTime ft = DateTimeToFileTime(Info.CreationTime);
    set->AddTime(PIDSI_CREATE_DTM, ft);
    set->AddTime(PIDSI_LASTSAVE_DTM, ft);
  }
  set->AddInt(19, Info.Security);  // document security
  ps.Flush(Out);
}

void BiffWriteDocSummaryInfo(TStream* Out, const TBiffSummaryInfo& Info) {
  TOlepsStream ps;
  TOlepsPropSet* set = ps.Add(FMTID_DocSummaryInformation);
  set->AddAnsi(PIDDSI_CATEGORY, Info.Category);
  set->AddAnsi(PIDDSI_COMPANY, Info.Company);
  set->AddAnsi(PIDDSI_MANAGER, Info.Manager);
  ps.Flush(Out);
}

namespace {

// The workbook stream stays in Records (temporary files), from where the
// document reads it as it is written.
void BuildDocument(TCbffDocument& Doc, TBiffStream& Records, TBiffWorkbook& Workbook, const TBiffSummaryInfo& Info,
                   const std::u16string& Password) {
  // The key derived from the password lives only as long as this export.
  struct DropKey {
    TBiffWorkbook& wb;
    // False when no password was passed, so a key the caller set on the workbook before is left
    // alone.
    bool active;
    ~DropKey() {
      if (active) wb.SetPassword(std::u16string());
    }
  } drop{Workbook, !Password.empty()};
  // The guard above already exists here, so the key is cleared even if SetPassword itself throws.
  if (!Password.empty()) Workbook.SetPassword(Password);

  TCbffDir* wbDir = Doc.Root->Add("Workbook");
  // Must come before SetSource, which takes the size of the finished records.
  Workbook.Flush(&Records);
  wbDir->SetSource(
      [&Records](uint64_t AOffset, void* ABuffer, size_t ACount) {
        Records.ReadAt(static_cast<uint32_t>(AOffset), ABuffer, static_cast<uint32_t>(ACount));
      },
      Records.GetSize());
  BiffWriteSummaryInfo(Doc.Root->Add("\x05SummaryInformation")->Stream, Info);
  BiffWriteDocSummaryInfo(Doc.Root
                              ->Add("\x05"
                                    "DocumentSummaryInformation")
                              ->Stream,
                          Info);
}

}  // namespace

void BiffSaveWorkbook(TBiffWorkbook& Workbook, TStream* Out, const TBiffSummaryInfo& Info,
                      const std::u16string& Password) {
  TCbffDocument doc;
  TBiffStream records(true);
  BuildDocument(doc, records, Workbook, Info, Password);
  // The workbook bytes are read from records only now, after BuildDocument has returned and
  // dropped the key.
  doc.Flush(Out);
}

void BiffSaveWorkbookToFile(TBiffWorkbook& Workbook, const std::string& FileName, const TBiffSummaryInfo& Info,
                            const std::u16string& Password) {
  TCbffDocument doc;
  TBiffStream records(true);
  BuildDocument(doc, records, Workbook, Info, Password);
  doc.SaveToFile(FileName);
}
