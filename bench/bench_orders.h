// The reference orders table (bench/anchor_table.sh makes it) as a cube,
// loaded from its SQLite file through a dataset, for the plain timing
// programs.
#pragma once

#include <cstdio>
#include <string>

#include "cube/pvxcube.h"
#include "cube/pvxdataset.h"
#include "cube/pvxdatasource.h"
#include "rtl/sqlite_dataset.h"

namespace pvbench {

struct TOrdersCube {
  TSQLiteQuery Query;
  TpvxDBDataSet DataSet;
  TpvxDataSource Source;
  TpvxCube Cube;

  // Loads the rows of ASQL from the file; false, with a message, when the
  // table did not load.
  bool Open(const std::string& ASQLite, const std::string& ASQL) {
    Query.SetDatabaseName(ASQLite);
    Query.SetSQL(ASQL);
    DataSet.SetDataSet(&Query);
    Source.SetDataSet(&DataSet);
    Cube.SetDataSource(&Source);
    Cube.SetCubeSource(pvcs_DataSource);
    Cube.Open();
    if (Cube.Active() && Cube.RecordCount() > 0) return true;
    std::fprintf(stderr, "the orders table did not load\n");
    return false;
  }
};

}  // namespace pvbench
