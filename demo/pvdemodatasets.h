// The rows behind the demo's event-driven examples and its sample cubes:
// a listing of one folder, one row per day of a year, and seeded orders.
// Each feeds a user dataset through its events, so a cube fills from it
// through its data source like from any other dataset.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cube/pvxdataset.h"
#include "rtl/dateutils.h"
#include "rtl/variant.h"

// The file attribute bit of a folder, as the listing reports it.
constexpr int32_t kDemoDirectoryAttr = 0x10;
constexpr int32_t kDemoArchiveAttr = 0x20;

// One folder's entries: "Time", "Size", "Attr", "Name". The folder is read
// when the dataset is first positioned; entries that vanish meanwhile or
// cannot be read are left out, and links are listed, never followed.
class TDemoDirectoryRows {
public:
  // Wires the eight events of ADataSet to this object (which must outlive
  // the dataset's use).
  void Attach(TpvxUserDataSet* ADataSet);
  void SetFolder(const std::string& AFolder) { FFolder = AFolder; }
  const std::string& Folder() const { return FFolder; }
  // Not running: the dataset reports itself inactive until opened.
  void Stop();
  bool Running() const { return FRunning; }

private:
  struct TEntry {
    TDateTime Time = 0;
    int64_t Size = 0;
    int32_t Attr = 0;
    std::string Name;
  };
  void First();
  std::string FFolder;
  std::vector<TEntry> FEntries;
  size_t FRow = 0;
  bool FRunning = false;
};

// One row per day of a year: the field "Date". 365 or 366 rows.
class TDemoCalendarRows {
public:
  void Attach(TpvxUserDataSet* ADataSet);
  // The year listed; 0 (the default) is the year of today.
  void SetYear(int32_t AYear) { FYear = AYear; }
  int32_t Year() const;

private:
  int32_t FYear = 0;
  TDateTime FDate = 0;
};

// Seeded orders: order number, date, region, country, category, product,
// salesperson, quantity, price and amount. The same seed gives the same
// rows; the numbers run from FirstOrder on, the dates lie in the years
// FirstYear .. LastYear.
class TDemoOrderRows {
public:
  TDemoOrderRows(int32_t AFirstOrder, int32_t ACount, int32_t AFirstYear, int32_t ALastYear, uint64_t ASeed);
  void Attach(TpvxUserDataSet* ADataSet);

private:
  void MakeRow();
  int32_t FFirstOrder, FCount, FFirstYear, FLastYear;
  uint64_t FSeed, FState = 0;
  int32_t FRow = 0;
  std::vector<Variant> FValues;
};
