/*
 * Fills an in-memory SQLite table with rows bound by a callback, so tests can query the same
 * records in SQL; the caller must close the returned handle.
 */
#include "support_sqlite.h"

sqlite3* OpenOracleTable(const std::string& ACreate, const std::string& AInsert, size_t ACount,
                         const std::function<void(sqlite3_stmt*, size_t)>& ABind) {
  sqlite3* db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) {
    // SQLite can hand back a handle even when opening fails.
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_exec(db, ACreate.c_str(), nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, AInsert.c_str(), -1, &ins, nullptr);
  for (size_t i = 0; i < ACount; ++i) {
    ABind(ins, i);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  return db;
}
