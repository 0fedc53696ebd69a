// Data loaders: the per-field objects through which a dictionary field gets
// its dictionary and its values while a load or an append runs (from a
// data source row by row, from a cube stream in bulk, or computed over the
// stored records), with the fields they serve that the data source and the
// calculations add: data-source fields and calculated fields.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cube/pvxcubefields.h"
#include "cube/pvxsourcefields.h"
#include "rtl/variant.h"

class TpvxSourceRecord;
class TpvxSourceHolder;

// Operations every loader kind answers.
class TpvxDataLoader : public TpvxCommonDataLoader {
public:
  explicit TpvxDataLoader(TpvxCommonUVField* AField) : TpvxCommonDataLoader(AField) {}
  TpvxCommonUVField* UVField() const { return static_cast<TpvxCommonUVField*>(FField); }

  // Gives the field its dictionary and sub-field list (none for pvdt_Error).
  virtual void CreateUVs();
  // Adds the field's value for one record and points the slot at its entry.
  virtual void AddValue(PpvxCommonUV& AUValue, TpvxSourceRecord* ASourceRecord) = 0;
  // Optionally reads the value of the current row ahead of AddValue, which
  // then only adds it: a load reads all fields of a row first, so that the
  // dictionary lookups of the row wait for memory together.
  virtual void ReadValue() {}
  virtual void LinkAttributes() {}
};

class TpvxDSDataLoader : public TpvxDataLoader {
public:
  using TpvxDataLoader::TpvxDataLoader;
  ~TpvxDSDataLoader() override { DropStaged(); }
  TpvxSourceField* SourceField() const { return FSourceField; }
  void SetSourceField(TpvxSourceField* Value) { FSourceField = Value; }

  void CreateUVs() override;
  void AddValue(PpvxCommonUV& AUValue, TpvxSourceRecord* ASourceRecord) override;
  void ReadValue() override;
  // The current row's value without adding it (nil for null): borrowed from
  // the data field until the row moves, or, with AOwned, the caller's.
  const void* TakeValue(bool& AOwned);
  // The data field whose borrowed values TakeValue hands on as they are
  // (nil when it reads owned or converted values).
  TpvxDataField* BorrowedFrom() const;
  // Links the attribute sub-fields read from a cube file to the attribute
  // source fields of the same name and type, so that appended values get
  // their reference attributes too.
  void LinkAttributes() override;

private:
  // Leaves a value read but not added (a load that failed in between).
  void DropStaged();

  TpvxSourceField* FSourceField = nullptr;
  // The value ReadValue read: borrowed from the data field's buffer, or
  // owned (converted or freshly allocated).
  enum class TStaged : uint8_t { None, Borrowed, Owned } FStaged = TStaged::None;
  const void* FValue = nullptr;
  TpvxBaseUniqueValues::TLoadProbe FProbe;
};

class TpvxStreamDataLoader : public TpvxDataLoader {
public:
  using TpvxDataLoader::TpvxDataLoader;
  // The values come with the field's values section.
  void AddValue(PpvxCommonUV&, TpvxSourceRecord*) override {}
};

class TpvxCalcDataLoader : public TpvxDataLoader {
public:
  using TpvxDataLoader::TpvxDataLoader;
  void AddValue(PpvxCommonUV& AUValue, TpvxSourceRecord* ASourceRecord) override;
};

// Gives a dictionary field a data-source loader reading ASourceField.
TpvxDSDataLoader* pvxLinkSourceField(TpvxCommonUVField* AField, TpvxSourceField* ASourceField);

// Makes the field lists create loaders of these kinds.
void pvxRegisterDataLoaders();
TpvxDataLoader* pvxDataLoaderOf(TpvxCommonField* AField);

// A dictionary field filled from a data source field.
class TpvxDSUVField : public TpvxUVField {
public:
  TpvxDSUVField(IpvxCube* ACube, TpvxSourceField* ASourceField);
  // Takes the field over from a data source field (nothing for nil).
  void SetSourceField(TpvxSourceField* Value);
};

// Read access to one stored record while calculated fields are computed.
class TpvxSourceRecord : public TObject {
public:
  TpvxSourceRecord(IpvxCube* ACube, TpvxSourceHolder* AHolder, int32_t AFieldCount)
      : Cube(ACube), Holder(AHolder), FieldCount(AFieldCount) {}

  IpvxCube* Cube;
  TpvxSourceHolder* Holder;
  int32_t RecNo = 0;
  int32_t FieldCount;

  // Position of the field of that name (without case); -1 when none.
  int32_t GetIndexOf(const std::string& AFieldName) const;
  Variant GetValue(const std::string& AFieldName) const { return GetValueAt(GetIndexOf(AFieldName)); }
  // Null outside the record's width and for an empty slot.
  Variant GetValueAt(int32_t AFieldIndex) const;
};

class TpvxCalcField;
// Computes the value of an event-kind calculated field for one record.
using TpvxCalcValueFunc = std::function<bool(TpvxCalcField* AField, TpvxSourceRecord* ASourceRecord, Variant& AValue)>;

class TpvxCalcField : public TpvxCommonUVField {
public:
  // AEvent answers the event kind (the cube's OnGetCalcValue).
  TpvxCalcField(IpvxCube* ACube, const TpvxCFieldProperties& ACFieldProperties, TpvxCalcValueFunc AEvent);

  TpvxCFieldType CFieldType() const { return FCFieldType; }
  const std::string& SystemText() const { return FSystemText; }
  // The append check: name (exactly), data type and kind.
  bool CheckField(const TpvxCFieldProperties& ACFieldProperties);
  // The value of the record; False and nil for null. The script and
  // expression kinds give null, and so does the simple kind, which has no
  // calculation of its own.
  bool GetData(void*& Buffer, TpvxSourceRecord* ASourceRecord);

private:
  TpvxCFieldType FCFieldType;
  std::string FSystemText;
  TpvxCalcValueFunc FEvent;
};

// The top-level field list of a cube with the fields that data sources and
// calculations add.
class TpvxCubeMasterFields : public TpvxMasterFields {
public:
  explicit TpvxCubeMasterFields(IpvxCube* ACube) : TpvxMasterFields(ACube) {}
  int32_t AddDataSourceField(TpvxSourceField* ASourceField);
  // Attaches the field of the source field's cube name, read from a cube
  // file, to that source field so that rows can be appended from it (with
  // its attributes). The field's position; -1 when there is none or its
  // data type differs. A field without a dictionary of its own to fill (a
  // path or calculated field) is bound but left as it is.
  int32_t LinkDataSourceField(TpvxSourceField* ASourceField);
  int32_t AddCField(const TpvxCFieldProperties& ACFieldProperties, TpvxCalcValueFunc AEvent);
};

// Milliseconds of a cheap coarse clock: the load timers of the cube and of
// its loaders.
uint32_t pvxLoadTicks();

// A field a load fills: its record slot, its loader and its dictionary.
struct TpvxFieldLoad {
  int32_t Slot;
  TpvxDataLoader* Loader;
  TpvxBaseUniqueValues* UV;
};

class TpvxCubeTimeStat;
class TpvxDataSet;

// Walks ADataSet from its first row, one new record of AHolder per row.
// Each loader of ALoads reads the row's value, then each adds it to its
// dictionary. Moving between rows counts in AStat as moving, reading as
// getting data; AStart holds the running stamps.
//
// Where the loaders allow it (data-source loaders of dictionaries without
// attributes, over values that copy as they are), the rows are read in
// batches on the calling thread while other threads add the previous
// batch to the dictionaries, each field's values in row order, so the
// result is the same as row by row. A field of fixed-width values with
// exact keys (numbers, dates) whose values were mostly new over its first
// rows is then split by its keys among the adding threads, each adding
// the values of its keys in row order: the order of the entries made is
// lost to the sort that ends the load, so the result is the same again.
// With no thread beside the caller, the caller reads a batch and then
// adds it, field by field.
void pvxLoadRows(TpvxDataSet* ADataSet, TpvxSourceHolder* AHolder, const std::vector<TpvxFieldLoad>& ALoads,
                 TpvxCubeTimeStat* AStat, TpvxCubeTimeStat* AStart);

// Runs AFinish (the sort, numbering and release of the load tables that
// end a load) for the dictionary of each of ALoads. Those that keep no
// attributes and no date or time split touch nothing but their own
// dictionary there: where two or more are large, they are finished side by
// side as tasks of the worker pool, on as many threads beside the caller as
// the load setting gives, the largest first. AFinish's first failure (in
// that order) is raised once all are done.
void pvxFinishLoads(const std::vector<TpvxFieldLoad>& ALoads,
                    const std::function<void(TpvxBaseUniqueValues*)>& AFinish);

// The threads a load runs beside the calling one, reading parts of the
// table and adding values to the dictionaries together: 0 (the default)
// takes the cores the process may use (pvxUsableCores), and a negative
// count loads on the calling thread alone (in batches where the loaders
// allow it, else row by row). Process-wide; for tuning and tests, set while no
// load runs.
void pvxSetLoadWorkers(int ACount);
int pvxLoadWorkers();

// What the last load from a data source did with its threads, for tests
// and tuning: the batches of rows it handed to the adding threads (none
// row by row) and, read in parts, its readers, the rowid ranges they read
// and how often a reader waited: for room for another batch (the bound
// on the memory in flight), or for the adding to catch up before it
// took a range.
struct TpvxLoadCounts {
  int Readers = 0;
  int64_t Ranges = 0;
  int64_t Batches = 0;
  int64_t RoomWaits = 0;
  int64_t RangeWaits = 0;
  int SplitFields = 0;  // fields whose values were added by several threads
};
TpvxLoadCounts pvxLastLoadCounts();
