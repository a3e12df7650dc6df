/*
 * Fills a SQLite database with a regular run of made-up events in one SQL batch, so a test gets
 * hundreds of rows without posting them one by one. CEventRecord first makes the schema at the
 * given path, then a plain connection inserts the events and derives their files and jobs from
 * them. The result is false when the schema, the open or the batch fails.
 */
#include "EventFixture.h"

#include <sqlite3.h>

#include "events/CEventRecord.h"

namespace {

bool Exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    const bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK;
    if (!ok)
        fprintf(stderr, "fixture: %s\n", error ? error : "?");
    sqlite3_free(error);
    return ok;
}

} // namespace

bool FillEventRecord(const std::string& path, int count, const std::vector<std::string>& cameras,
                     const std::string& firstLocal, int spacing_s, const std::string& folder) {
    {
        CEventRecord schema; // the tables and indexes as the program makes them
        if (!schema.start(path))
            return false;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        return false;
    // cameras must hold at least one name: the first goes in without a comma, the others bring
    // their own.
    std::string names = "'" + cameras[0] + "'";
    for (size_t i = 1; i < cameras.size(); ++i)
        names += ",'" + cameras[i] + "'";
    char sql[2048];
    // With 3 cameras and 600 s spacing, i = 4 gets the second camera, a start 2400 s after
    // firstLocal and a length of 6000 ms. Ids rise with i, so with a positive spacing id order is
    // start order. The recursive SELECT begins with 0 whatever count is, so a count of 0 still
    // makes one event. Each %% reaches SQLite as a single %.
    snprintf(
        sql, sizeof sql,
        "BEGIN;"
        "CREATE TEMP TABLE n(i INTEGER PRIMARY KEY);"
        "WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i + 1 < %d)"
        " INSERT INTO n SELECT i FROM c;"
        "INSERT INTO events(id, camera, start_local, length_ms, largest_change,"
        " motion_frames, state)"
        " SELECT 1000000000000000 + i, json_extract(json_array(%s), '$[' || (i %% %zu) || ']'),"
        " strftime('%%Y-%%m-%%d %%H:%%M:%%S.000', '%s', '+' || (i * %d) || ' seconds'),"
        " 2000 + (i %% 7) * 1000, 5 + i %% 90, 10 + i %% 20, 'closed' FROM n;"
        "UPDATE events SET start_utc = strftime('%%Y-%%m-%%d %%H:%%M:%%S.000', start_local,"
        " 'utc');"
        "INSERT INTO files(event_id, kind, path) SELECT id, 'picture',"
        " '%s/' || id || '.jpg' FROM events;"
        "INSERT INTO files(event_id, kind, path) SELECT id, 'clip',"
        " '%s/' || id || '.avi' FROM events;"
        "INSERT INTO jobs(event_id, kind, outbox, state, at) SELECT id, 'mail',"
        " id || '-mail.eml', 'sent', start_utc FROM events;"
        "COMMIT;",
        count, names.c_str(), cameras.size(), firstLocal.c_str(), spacing_s, folder.c_str(),
        folder.c_str());
    const bool ok = Exec(db, sql);
    sqlite3_close(db);
    return ok;
}
