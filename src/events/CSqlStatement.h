#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

// A prepared statement that finalises itself; every value is bound, never
// written into the SQL.
class CSqlStatement {
  public:
    CSqlStatement(sqlite3* db, const char* sql) {
        m_code = sqlite3_prepare_v2(db, sql, -1, &m_st, nullptr);
    }
    ~CSqlStatement() { sqlite3_finalize(m_st); }
    CSqlStatement(const CSqlStatement&) = delete;
    CSqlStatement& operator=(const CSqlStatement&) = delete;

    CSqlStatement& text(int at, const std::string& value) {
        sqlite3_bind_text(m_st, at, value.c_str(), -1, SQLITE_TRANSIENT);
        return *this;
    }
    CSqlStatement& number(int at, int64_t value) {
        sqlite3_bind_int64(m_st, at, value);
        return *this;
    }
    // SQLITE_DONE or SQLITE_ROW on success.
    int step() { return m_code == SQLITE_OK ? sqlite3_step(m_st) : m_code; }
    std::string column(int at) const {
        const unsigned char* value = sqlite3_column_text(m_st, at);
        return value ? reinterpret_cast<const char*>(value) : "";
    }
    int64_t columnNumber(int at) const { return sqlite3_column_int64(m_st, at); }
    bool isNull(int at) const { return sqlite3_column_type(m_st, at) == SQLITE_NULL; }

  private:
    sqlite3_stmt* m_st = nullptr;
    int m_code;
};
