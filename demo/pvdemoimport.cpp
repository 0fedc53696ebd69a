/*
 * Carries one table from its scan to a loaded cube. A scan function fills either FCsv or FTable,
 * and the accessors ask FCsv first and otherwise read FTable without a check, so exactly one of
 * them has to be set. Column kinds may be changed after the scan; MakeDataSet then builds the
 * dataset to load from, and ApplyFormats uses the scan's column statistics on the loaded cube's
 * fields. Progress and cancelling go through the caller's function, whose false answer becomes
 * EAbort in the table query here.
 */
#include "demo/pvdemoimport.h"

#include <chrono>
#include <filesystem>

#include "cube/pvxcubefields.h"
#include "cube/pvxloaders.h"
#include "foundation/pvxformats.h"
#include "rtl/sqlite_dataset.h"
#include "slice/pvxslice.h"

namespace {

// A steady clock, so a change of the system time cannot upset the interval between reports.
uint64_t ImportNowMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// A table query that tells how far the load is: rows read in order, or
// the rowid reached where the rows are read in parts.
class TDemoProgressQuery : public TSQLiteQuery {
public:
  // ARows is the row count of the scan, the total that progress is measured against.
  TDemoProgressQuery(TCSVProgress AProgress, int64_t ARows) : FProgress(std::move(AProgress)), FRows(ARows) {}
  bool BeginParts(int64_t& AFirst, int64_t& ALast) override {
    if (!TSQLiteQuery::BeginParts(AFirst, ALast)) return false;
    // Kept for PartsProgress, which needs both ends of the range to turn a rowid into a share.
    FFirst = AFirst;
    FLast = ALast;
    return true;
  }
  void PartsProgress(int64_t AReached) override {
    // Both ends belong to the range, hence the 1, which also keeps the divisor from being 0 for a
    // single rowid. With rowids 1 to 2000, 1000 rows and 501 reached, 500 / 2000 * 1000 reports
    // 250 rows. Gaps between rowids make this an estimate.
    const double span = static_cast<double>(FLast - FFirst) + 1;
    Report(static_cast<int64_t>(static_cast<double>(AReached - FFirst) / span * static_cast<double>(FRows)));
  }

protected:
  bool InternalFirst() override {
    FRead = 0;
    FLastReport = ImportNowMs();
    // This first report skips the time check in Report, so a caller can show 0 or cancel before a
    // row is read.
    if (FProgress && !FProgress(0, FRows)) throw EAbort("The load was cancelled");
    return TSQLiteQuery::InternalFirst();
  }
  bool InternalNext() override {
    // Looks at the clock once in 4096 rows, as asking for each row would slow the load.
    if ((++FRead & 4095) == 0) Report(FRead);
    return TSQLiteQuery::InternalNext();
  }

private:
  // Reports that come less than 50 ms after the last one are dropped, and a cancel is noticed at
  // the next report that gets through.
  void Report(int64_t ADone) {
    if (!FProgress) return;
    const uint64_t now = ImportNowMs();
    if (now - FLastReport < 50) return;
    FLastReport = now;
    // The count is capped at the total, so the caller is not told of more than all rows.
    if (!FProgress(std::min(ADone, FRows), FRows)) throw EAbort("The load was cancelled");
  }
  TCSVProgress FProgress;
  int64_t FRows;
  int64_t FRead = 0, FFirst = 0, FLast = 0;
  uint64_t FLastReport = 0;
};

// The format the field shows now (the cube's default for its type) with
// another format text.
void ImportSetFormat(TpvxCommonField* AField, const std::string& AFormat) {
  TpvxFormat* current = AField->GetDisplayFormat();
  if (!current) return;
  TpvxFormat f;
  // The change is made on a copy, because the current format may be the cube's default rather than
  // the field's own.
  f.Assign(current);
  f.TypeFormat()->SetFormatStr(AFormat);
  AField->SetDisplayFormat(&f);
}

}  // namespace

int pvDemoImportThreads() { return CSVScanThreads(pvxLoadWorkers()); }

std::unique_ptr<TDemoImport> TDemoImport::ScanCSV(const std::string& AFileName, const TCSVOptions& AOptions,
                                                  const TCSVProgress& AProgress) {
  // The constructor is private, which std::make_unique could not reach.
  std::unique_ptr<TDemoImport> i(new TDemoImport);
  i->FCsv = CSVScanFile(AFileName, AOptions, AProgress, pvDemoImportThreads());
  return i;
}

std::unique_ptr<TDemoImport> TDemoImport::ScanSQLite(const std::string& AFileName, const std::string& ATable,
                                                     const TCSVProgress& AProgress) {
  std::unique_ptr<TDemoImport> i(new TDemoImport);
  i->FTable = SQLiteScanTable(AFileName, ATable, AProgress);
  // Refused here, so an import of a database table has at least one column and one row.
  if (i->FTable->Columns.empty()) throw EDatabaseError("The table \"" + ATable + "\" has no columns");
  if (i->FTable->Rows == 0) throw EDatabaseError("The table \"" + ATable + "\" holds no rows");
  return i;
}

TDemoImport::~TDemoImport() = default;

const std::string& TDemoImport::FileName() const { return FCsv ? FCsv->FileName : FTable->FileName; }

std::string TDemoImport::Caption() const {
  const std::string name = std::filesystem::path(FileName()).filename().string();
  return FCsv ? name : name + ": " + FTable->Table;
}

int32_t TDemoImport::ColumnCount() const {
  return static_cast<int32_t>(FCsv ? FCsv->Columns.size() : FTable->Columns.size());
}

const std::string& TDemoImport::ColumnName(int32_t AIndex) const {
  return FCsv ? FCsv->Columns[static_cast<size_t>(AIndex)].Name : FTable->Columns[static_cast<size_t>(AIndex)].Name;
}

TImportKind TDemoImport::Kind(int32_t AIndex) const {
  return FCsv ? FCsv->Columns[static_cast<size_t>(AIndex)].Kind : FTable->Columns[static_cast<size_t>(AIndex)].Kind;
}

// Columns of a CSV file can take another kind, as can the text columns of a database table.
bool TDemoImport::KindFixed(int32_t AIndex) const {
  return !FCsv && !FTable->Columns[static_cast<size_t>(AIndex)].Text;
}

std::string TDemoImport::KindText(int32_t AIndex) const {
  // A column that is not fixed shows its present kind, so the text follows SetKind; the names
  // below are for declared types.
  if (!KindFixed(AIndex)) return ImportKindName(Kind(AIndex));
  switch (FTable->Columns[static_cast<size_t>(AIndex)].Declared) {
    case dbft::Smallint:
    case dbft::Word:
    case dbft::Integer: return "Integer";
    case dbft::Largeint: return "Large integer";
    case dbft::Float: return "Double";
    case dbft::Currency: return "Currency";
    case dbft::Boolean: return "Boolean";
    case dbft::Date: return "Date";
    case dbft::Time: return "Time";
    case dbft::DateTime: return "Date and time";
    case dbft::Blob: return "Bytes";
    default: return "Text";
  }
}

bool TDemoImport::SetKind(int32_t AIndex, TImportKind AKind, std::string& AWhy) {
  return FCsv ? FCsv->SetKind(AIndex, AKind, AWhy) : FTable->SetKind(AIndex, AKind, AWhy);
}

const std::vector<std::vector<std::optional<std::string>>>& TDemoImport::Preview() const {
  return FCsv ? FCsv->Preview : FTable->Preview;
}

int64_t TDemoImport::Rows() const { return FCsv ? FCsv->Rows : FTable->Rows; }

TDataSet* TDemoImport::MakeDataSet(const TCSVProgress& AProgress) {
  // Destroys the dataset of an earlier call, so a pointer returned before is no longer valid. The
  // import owns the new one too and has to outlive the load.
  FDataSet.reset();
  if (FCsv) {
    auto ds = std::make_unique<TCSVDataSet>();
    ds->SetScan(*FCsv);
    ds->SetOnProgress(AProgress);
    FDataSet = std::move(ds);
  } else {
    auto q = std::make_unique<TDemoProgressQuery>(AProgress, FTable->Rows);
    q->SetDatabaseName(FTable->FileName);
    q->SetTableName(FTable->Table);
    // The field types are asked for now, so SetKind has to be done before this.
    q->SetFieldTypes(FTable->FieldTypes());
    FDataSet = std::move(q);
  }
  return FDataSet.get();
}

// Null for a database column that was not looked at. Otherwise it points into the import and lasts
// no longer than that.
const TImportColumnStats* TDemoImport::StatsOf(int32_t AIndex) const {
  if (FCsv) return &FCsv->Columns[static_cast<size_t>(AIndex)].Stats;
  const TSQLiteImportColumn& c = FTable->Columns[static_cast<size_t>(AIndex)];
  return c.Looked ? &c.Stats : nullptr;
}

TFieldType TDemoImport::FieldType(int32_t AIndex) const {
  // An open column has the type of its chosen kind, a fixed one the type the database declares.
  if (!KindFixed(AIndex)) return ImportKindFieldType(Kind(AIndex));
  return FTable->Columns[static_cast<size_t>(AIndex)].Declared;
}

// To be called once the cube has its fields, which are found by column name. A column without
// statistics or without a field of its name is passed over.
void TDemoImport::ApplyFormats(TpvxCube& ACube) const {
  TpvxMasterFields* fields = ACube.GetCubeFields();
  if (!fields) return;
  const TFormatSettings& fs = FormatSettings();
  for (int32_t i = 0; i < ColumnCount(); ++i) {
    const TImportColumnStats* st = StatsOf(i);
    TpvxCommonField* f = fields->GetItemAtName(ColumnName(i));
    if (!st || !f) continue;
    const TFieldType t = FieldType(i);
    if (t == dbft::DateTime && st->HasTime) {
      // Members to the minute (or second) told apart: the short date and
      // the time.
      ImportSetFormat(f, fs.ShortDateFormat + " " + (st->HasSeconds ? fs.LongTimeFormat : fs.ShortTimeFormat));
    } else if (t == dbft::Float) {
      // With 3 decimals the text becomes "%2.3n".
      ImportSetFormat(f, "%2." + std::to_string(st->DisplayDecimals()) + "n");
    }
  }
}

// Turns a failed save into false and a reason the caller can show; AWhy is left as it was on
// success.
bool pvDemoWriteImportLayout(TpvxSlice& ASlice, const std::string& AFileName, std::string& AWhy) {
  try {
    ASlice.SaveToFile(AFileName, {});
    return true;
  } catch (const std::exception& e) {
    AWhy = e.what();
    return false;
  }
}
