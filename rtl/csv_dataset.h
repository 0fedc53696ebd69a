// Datasets over CSV and TSV files (RFC 4180), read by libcsv in strict
// mode where a line holds a quote; the other lines are split where they
// lie, as libcsv splits them. A file is read twice, both times streamed
// (never held whole):
//
// 1. CSVScanFile checks all of it and finds what the dataset needs: the
//    separator (comma, semicolon, tab or bar) and whether the first row
//    names the columns, when not given; each column's kind (import_kinds.h)
//    over every value; the first rows for a preview. Every check of the
//    input runs here, so a caller that scans before it closes what it has
//    open never closes it for a bad file. A bad file raises ECSVError
//    naming the line and the column: a row with more or fewer fields than
//    the first, a quote left open or misplaced, a field over 16 MB, bytes
//    that are not UTF-8, a NUL byte in the first 64 KB (a binary file), an
//    empty file, or no rows under the header.
// 2. TCSVDataSet reads the rows as fields of the scanned kinds.
//
// Blanks are data (a text keeps them); a byte-order mark is skipped. An
// unquoted empty field is a null; a quoted "" is the empty text in a text
// column; an empty or blank field in a column of another kind is a null.
// Line breaks may be CR LF, LF or CR; lines are counted from 1 at the
// start of the file, columns from 1.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rtl/dataset.h"
#include "rtl/import_kinds.h"

// A refused file: the message names the line and the column (both 1-based;
// 0 where none applies).
class ECSVError : public EDatabaseError {
public:
  ECSVError(const std::string& AMessage, int64_t ALine, int32_t AColumn)
      : EDatabaseError(AMessage), FLine(ALine), FColumn(AColumn) {}
  int64_t Line() const { return FLine; }
  int32_t Column() const { return FColumn; }

private:
  int64_t FLine;
  int32_t FColumn;
};

inline constexpr int64_t cCSVFieldCap = int64_t{16} << 20;
inline constexpr int32_t cCSVPreviewRows = 100;
// The bytes looked at for the separator, the header and binary content.
inline constexpr int64_t cCSVSniffBytes = int64_t{64} << 10;

struct TCSVColumn {
  std::string Name;
  TImportKind Kind = ikText;  // the kind read as: the detected one unless changed
  TImportColumnStats Stats;
};

struct TCSVOptions {
  char Separator = 0;  // 0: detected
  int Header = -1;     // -1: detected; 0: the first row is data; 1: it names the columns
};

// Progress of a long read: the bytes done and the file's size. Returning
// false stops the read, which raises EAbort.
using TCSVProgress = std::function<bool(int64_t ADone, int64_t ATotal)>;

// What the first pass found.
struct TCSVScan {
  std::string FileName;
  char Separator = ',';
  bool Header = false;
  std::vector<TCSVColumn> Columns;
  // The first data rows (at most cCSVPreviewRows), nullopt for a null.
  std::vector<std::vector<std::optional<std::string>>> Preview;
  int64_t Rows = 0;
  // Where the text starts (after a byte-order mark), the byte that ends
  // its lines ('\n', or '\r' in a file without it), where the data rows
  // start (after the header); the file's size and modification time.
  int64_t TextOffset = 0;
  char LineBreak = '\n';
  int64_t DataOffset = 0;
  int64_t FileSize = 0;
  int64_t FileTime = 0;
  // Every row is one line (no quoted field holds a line break, no line
  // holds two rows): the rows can be split at line breaks.
  bool LineAligned = true;

  // Sets the kind of column AIndex; false (nothing changed) with AWhy
  // naming the first value that kind cannot read.
  bool SetKind(int32_t AIndex, TImportKind AKind, std::string& AWhy);
};

// The first pass over a file, on AThreads threads where the file is large
// and every row is one line (else in order, on the calling thread).
TCSVScan CSVScanFile(const std::string& AFileName, const TCSVOptions& AOptions = {},
                     const TCSVProgress& AProgress = nullptr, int AThreads = 1);

// The threads the first pass takes under a load setting (pvxSetLoadWorkers:
// the threads beside the caller, every core for 0, none for a negative
// one): as many as the load runs in all, at most the cores the process may
// use.
int CSVScanThreads(int ALoadSetting);

// The separator's name for people ("Comma", "Tab").
const char* CSVSeparatorName(char ASeparator);
inline constexpr char cCSVSeparators[] = {',', ';', '\t', '|'};

// The records of a file as its reader splits them, for the tests that
// hold the split of lines without quotes to libcsv's: each record's
// fields (nullopt for a null), its line and offset, and the offset and
// line the reading stood at after it; the refusal that ended the read, if
// any. AFrom, ATo and ALine as a part reader takes them. AQuoteFreeSplit
// false gives every line to libcsv; a non-zero ABufferSize reads the file
// through a buffer of that size.
struct TCSVTraceRecord {
  std::vector<std::optional<std::string>> Fields;
  int64_t Line = 0, Offset = 0, EndOffset = 0, EndLine = 0;
  bool operator==(const TCSVTraceRecord&) const = default;
};
struct TCSVTrace {
  std::vector<TCSVTraceRecord> Records;
  bool LineAligned = true;
  int64_t EndLine = 0;
  std::string Error;
  bool operator==(const TCSVTrace&) const = default;
};
TCSVTrace CSVTraceRecords(const std::string& AFileName, char ASeparator, char ABreak, int64_t AFrom, int64_t ATo,
                          int64_t ALine, bool AQuoteFreeSplit, size_t ABufferSize = 0);

class TCSVReader;
class TCSVFile;

// The rows of a scanned file. Opening raises EDatabaseError when the file
// changed since it was scanned (its size or time); a value that its
// column's kind cannot read raises ECSVError.
class TCSVDataSet : public TDataSet {
public:
  explicit TCSVDataSet(TComponent* AOwner = nullptr);
  ~TCSVDataSet() override;

  void SetScan(const TCSVScan& AScan);
  const TCSVScan& Scan() const { return FScan; }
  // Called while the rows are read, from the thread that opened the
  // dataset, a few times a second at most.
  void SetOnProgress(TCSVProgress AProgress) { FOnProgress = std::move(AProgress); }

  int32_t RecordCount() override;

  // Reading in parts: byte ranges of the data, each holding the rows that
  // start in it; possible when no quoted field holds a line break.
  bool BeginParts(int64_t& AFirst, int64_t& ALast) override;
  void EndParts() override {}
  std::unique_ptr<TDataSet> OpenPart() override;
  void FirstInRange(int64_t AFirst, int64_t ALast) override;
  void PartsProgress(int64_t AReached) override;
  bool PartRowsCheap() const override { return true; }

protected:
  void InternalOpen() override;
  void InternalClose() override;
  bool InternalFirst() override;
  bool InternalNext() override;

private:
  void LoadRow();
  bool ReadRow();
  void Report(int64_t ADone);

  TCSVScan FScan;
  TCSVProgress FOnProgress;
  std::unique_ptr<TCSVFile> FFile;
  std::unique_ptr<TCSVReader> FReader;
  std::vector<TField*> FColumns;
  TImportLocalDate FLocal;
  const TCSVDataSet* FPartOf = nullptr;
  int64_t FRangeFrom = 0, FRangeTo = -1;
  int64_t FRows = 0;
  uint64_t FLastReport = 0;
};
