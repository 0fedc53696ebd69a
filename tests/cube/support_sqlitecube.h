// A cube over one table or statement of an SQLite file, with objects of
// its own so that each load starts without source fields, and the load's
// thread setting for the scope of a test.
#pragma once

#include <string>

#include "cube/pvxcube.h"
#include "cube/pvxdataset.h"
#include "cube/pvxdatasource.h"
#include "cube/pvxloaders.h"
#include "rtl/sqlite_dataset.h"

// Sets the threads a load runs (pvxSetLoadWorkers) while it lives.
class TLoadWorkersGuard {
public:
  explicit TLoadWorkersGuard(int ACount) : FOld(pvxLoadWorkers()) { pvxSetLoadWorkers(ACount); }
  ~TLoadWorkersGuard() { pvxSetLoadWorkers(FOld); }
  TLoadWorkersGuard(const TLoadWorkersGuard&) = delete;
  TLoadWorkersGuard& operator=(const TLoadWorkersGuard&) = delete;

private:
  int FOld;
};

struct TSQLiteCube {
  TSQLiteQuery Query;
  TpvxDBDataSet Set;
  TpvxDataSource Source;
  TpvxCube Cube;
  // All rows of ATable, or with ASQL the rows of that statement.
  TSQLiteCube(const std::string& AFile, const std::string& ATable, const std::string& ASQL = "") {
    Query.SetDatabaseName(AFile);
    if (ASQL.empty())
      Query.SetTableName(ATable);
    else
      Query.SetSQL(ASQL);
    Set.SetDataSet(&Query);
    Source.SetDataSet(&Set);
    Cube.SetDataSource(&Source);
    Cube.SetCubeSource(pvcs_DataSource);
  }
  // Opens the cube; the message of the database error it raised, if any.
  std::string Open() {
    try {
      Cube.Open();
    } catch (const EDatabaseError& e) {
      return e.what();
    }
    return "";
  }
};
