// N clients reading and saving against one SQLite database file, with the
// rollback journal (SQLite's default) and with the write-ahead log and
// synchronous=FULL that the SQLite connections of lathwey use, in the same
// run: saves and reads per second of each and their ratio, and the longest
// wait of one read.
//
// Workload: half of the clients save (one transaction of one new row of
// about 200 bytes each, BEGIN IMMEDIATE so that savers queue in the busy
// handler rather than fail), the other half read (one transaction of a
// range of 50 rows each), each client on a connection of its own with
// foreign keys on and a 10 s busy time-out, as lathwey connects. Both modes
// start from the same file of 10 000 rows.
//
//   build/bin/bench_sqlitejournal [--clients N] [--seconds S]
//
// Defaults: 8 clients, 5 s per mode.
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Throws on failure, so callers go straight on to the next step. ROW and DONE pass too because
// sqlite3_step returns them on success, which lets one check serve open, exec, prepare and step.
// Without a connection the text comes from the code alone.
void check(int rc, sqlite3 *db, const char *what)
{
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw std::runtime_error(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
}

// Passes the SQL itself as the label, so an error message names the statement that failed.
void exec(sqlite3 *db, const char *sql)
{
    check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql);
}

sqlite3 *open(const std::string &file, bool wal)
{
    sqlite3 *db = nullptr;
    // NOMUTEX drops SQLite's lock around the connection, so a connection must not be used by two
    // threads at once. Each client therefore opens its own inside its thread.
    check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                          nullptr),
          db, "open");
    sqlite3_busy_timeout(db, 10000);
    exec(db, "PRAGMA foreign_keys=ON");
    exec(db, wal ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE");
    exec(db, "PRAGMA synchronous=FULL");
    return db;
}

struct Result {
    double savesPerSecond = 0;
    double readsPerSecond = 0;
    double longestReadMs = 0;
};

// Fills a fresh database, lets the clients loop on it until the time is up or one of them fails,
// then joins them and turns the shared counters into rates. Throws if any client failed.
Result run(const std::string &dir, bool wal, int clients, int seconds)
{
    // A file per mode, so neither run sees the rows or the journal mode left by the other.
    const std::string file = dir + (wal ? "/wal.db" : "/journal.db");
    {
        sqlite3 *db = open(file, wal);
        exec(db, "CREATE TABLE items (id INTEGER PRIMARY KEY, title TEXT, payload TEXT)");
        // One transaction around all the inserts; otherwise each row would commit, and sync, on
        // its own.
        exec(db, "BEGIN");
        sqlite3_stmt *insert = nullptr;
        check(sqlite3_prepare_v2(db, "INSERT INTO items (title, payload) VALUES (?1, ?2)", -1, &insert, nullptr), db,
              "prepare");
        const std::string payload(200, 'x');
        for (int i = 0; i < 10000; ++i) {
            const std::string title = "item " + std::to_string(i);
            sqlite3_bind_text(insert, 1, title.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, payload.c_str(), -1, SQLITE_TRANSIENT);
            check(sqlite3_step(insert), db, "insert");
            // A stepped statement must be reset before new values can be bound to it.
            sqlite3_reset(insert);
        }
        // Finalized before the close, since sqlite3_close refuses a connection that still has
        // statements.
        sqlite3_finalize(insert);
        exec(db, "COMMIT");
        sqlite3_close(db);
    }

    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};
    std::atomic<long> saves{0}, reads{0};
    // Kept in whole microseconds so that it fits an atomic integer; converted to milliseconds in
    // the result.
    std::atomic<long> longestReadUs{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        // Even numbers save, so an odd count gives the extra client to the savers: 5 clients are 3
        // savers (0, 2, 4) and 2 readers.
        const bool saver = c % 2 == 0;
        // The client number is copied because the loop goes on changing it; the counters and flags
        // are shared by reference and outlive the threads, which are joined below.
        threads.emplace_back([&, saver, c] {
            try {
                sqlite3 *db = open(file, wal);
                sqlite3_stmt *stmt = nullptr;
                const char *sql = saver ? "INSERT INTO items (title, payload) VALUES (?1, ?2)"
                                        : "SELECT id, title, payload FROM items WHERE id BETWEEN ?1 AND ?1 + 49";
                check(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), db, "prepare");
                const std::string payload(200, 'y');
                long n = 0;
                // Tested only between transactions, so one already begun is completed and counted.
                while (!stop.load()) {
                    const Clock::time_point start = Clock::now();
                    if (saver) {
                        exec(db, "BEGIN IMMEDIATE");
                        const std::string title = "client " + std::to_string(c) + " save " + std::to_string(n);
                        sqlite3_bind_text(stmt, 1, title.c_str(), -1, SQLITE_TRANSIENT);
                        sqlite3_bind_text(stmt, 2, payload.c_str(), -1, SQLITE_TRANSIENT);
                        check(sqlite3_step(stmt), db, "insert");
                        sqlite3_reset(stmt);
                        exec(db, "COMMIT");
                        ++saves;
                    } else {
                        exec(db, "BEGIN");
                        // The first id lies between 1 and 9950, so the 50 rows end at 9999 at the
                        // latest and are always among those filled in at the start. Client 1
                        // begins with 1010 to 1059, then moves on by 97 to 1107.
                        sqlite3_bind_int64(stmt, 1, 1 + (n * 97 + c * 1009) % 9950);
                        int rc;
                        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
                        }
                        // The loop ends on DONE or on an error; only the error throws here.
                        check(rc, db, "select");
                        sqlite3_reset(stmt);
                        exec(db, "COMMIT");
                        ++reads;
                        // Covers BEGIN to COMMIT, including any time spent waiting for a lock.
                        const long us = static_cast<long>(
                            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
                        long seen = longestReadUs.load();
                        // A failed exchange reloads the current maximum into seen. If this read
                        // took 900 and another thread has just raised 700 to 950, the retry sees
                        // 950 and stops without lowering it.
                        while (us > seen && !longestReadUs.compare_exchange_weak(seen, us)) {
                        }
                    }
                    ++n;
                }
                sqlite3_finalize(stmt);
                sqlite3_close(db);
            } catch (const std::exception &e) {
                // Caught inside the thread, because an exception leaving it would terminate the
                // process. Setting stop ends the run for the other clients as well.
                std::fprintf(stderr, "bench_sqlitejournal: client %d: %s\n", c, e.what());
                failed = true;
                stop = true;
            }
        });
    }
    const Clock::time_point begin = Clock::now();
    // Sleeps in short steps so that a failed client ends the run early.
    while (!stop.load() && Clock::now() - begin < std::chrono::seconds(seconds))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop = true;
    for (std::thread &t : threads)
        t.join();
    if (failed)
        throw std::runtime_error(wal ? "the write-ahead log run failed" : "the journal run failed");
    // Taken after the joins, so the time covers the last transactions that the counters include.
    const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
    return {saves / elapsed, reads / elapsed, longestReadUs / 1000.0};
}

double loadAverage()
{
    // Reports -1 when the system gives no load average.
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

} // namespace

int main(int argc, char **argv)
{
    int clients = 8;
    int seconds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        // At least 2 clients, so that there is one saver and one reader; text that is not a number
        // reads as 0 and becomes 2.
        if (std::strcmp(argv[i], "--clients") == 0)
            clients = std::max(2, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::max(1, std::atoi(argv[i + 1]));
    }
    // A writable array, since mkdtemp replaces the X characters in place; dir points into it.
    char pattern[] = "/tmp/bench_sqlitejournal-XXXXXX";
    const char *dir = mkdtemp(pattern);
    if (!dir) {
        std::perror("mkdtemp");
        return 1;
    }
    try {
        std::printf("load average %.2f; %d clients (%d saving, %d reading), %d s per mode\n", loadAverage(), clients,
                    (clients + 1) / 2, clients / 2, seconds);
        // The modes run one after the other, so they do not compete for the disk.
        const Result journal = run(dir, /*wal=*/false, clients, seconds);
        const Result wal = run(dir, /*wal=*/true, clients, seconds);
        std::printf("%-34s %12s %12s %18s\n", "mode", "saves/s", "reads/s", "longest read ms");
        std::printf("%-34s %12.1f %12.1f %18.1f\n", "rollback journal, synchronous=FULL", journal.savesPerSecond,
                    journal.readsPerSecond, journal.longestReadMs);
        std::printf("%-34s %12.1f %12.1f %18.1f\n", "write-ahead log, synchronous=FULL", wal.savesPerSecond,
                    wal.readsPerSecond, wal.longestReadMs);
        // Above 1 the log is faster in the first two columns, but has the longer wait in the last.
        std::printf("%-34s %12.2f %12.2f %18.2f\n", "ratio (log / journal)", wal.savesPerSecond / journal.savesPerSecond,
                    wal.readsPerSecond / journal.readsPerSecond, wal.longestReadMs / journal.longestReadMs);
        std::printf("load average %.2f\n", loadAverage());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_sqlitejournal: %s\n", e.what());
        std::filesystem::remove_all(dir);
        return 1;
    }
    std::filesystem::remove_all(dir);
    return 0;
}
