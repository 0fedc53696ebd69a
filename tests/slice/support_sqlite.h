// An in-memory SQLite table filled from generated records, for the tests
// that check the slice against SQL over the same records.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <functional>
#include <string>

// Opens an in-memory database, runs ACreate, and inserts ACount rows
// through the prepared AInsert, ABind binding the parameters of row i; one
// transaction. Nil when the database does not open.
sqlite3* OpenOracleTable(const std::string& ACreate, const std::string& AInsert, size_t ACount,
                         const std::function<void(sqlite3_stmt*, size_t)>& ABind);
