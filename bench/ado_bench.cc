// Reading a large result through the data-access layer, beside plain ODBC
// calls on the same driver and SQLite's own API, in one process on one
// SQLite file: 100,000 and 1,000,000 rows of four columns, read forward once.
// Times are processor time; besides them, the peak memory each read added to
// the process, which a streaming cursor keeps flat as the row count grows.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "kvado/ado.h"

namespace {

const char* kDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
constexpr long kRows = 1000000;

std::string database() { return bench::folder() + "read.db"; }
// StepAPI=1: the driver steps through the result as it is fetched; without it
// the driver itself reads the whole result into memory at execution.
std::string connect_string() {
  return std::string("Driver=") + kDriver + ";Database=" + database() + ";StepAPI=1;";
}
std::string select_text(long rows) {
  return "SELECT ID, Name, Class, Ratio FROM Entity WHERE ID <= " + std::to_string(rows) + " ORDER BY ID";
}

// Peak resident memory, in bytes, reset before each read.
long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  return 0;
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }
std::map<std::string, double>& peak_mb() {
  static std::map<std::string, double> m;
  return m;
}

// Processor time of this thread: the machine may be shared, and a read is one thread.
double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs one read: its processor time and the peak memory it added, under `name`.
template <typename F>
void measure(benchmark::State& state, const std::string& name, F&& read) {
  for (auto _ : state) {
    reset_peak();
    long base = status_kb("VmRSS:");
    double start = cpu_seconds();
    long n = read();
    bench::seconds()[name] = cpu_seconds() - start;
    peak_mb()[name] = (status_kb("VmHWM:") - base) / 1024.0;
    bench::check(n == state.range(0), "row count");
  }
}

void make_database() {
  if (access(database().c_str(), R_OK) == 0) return;
  bench::check(sqlite3_open(database().c_str(), &bench::db()) == SQLITE_OK, "open");
  bench::exec("CREATE TABLE Entity (ID INTEGER PRIMARY KEY, Name VARCHAR(80), Class INTEGER, Ratio DOUBLE)");
  bench::exec("BEGIN");
  sqlite3_stmt* ins = bench::prepare("INSERT INTO Entity VALUES (?, ?, ?, ?)");
  for (long i = 1; i <= kRows; ++i) {
    std::string name = "Entity number " + std::to_string(i);
    sqlite3_bind_int64(ins, 1, i);
    sqlite3_bind_text(ins, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(ins, 3, static_cast<int>(i % 7));
    sqlite3_bind_double(ins, 4, i / 3.0);
    bench::check(sqlite3_step(ins) == SQLITE_DONE, "insert");
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  bench::exec("COMMIT");
}

void BM_Ours_Read(benchmark::State& state) {
  make_database();
  kvado::ConnectionPtr conn = kvado::Connection::Create();
  conn->Open(connect_string());
  measure(state, "ours " + std::to_string(state.range(0)), [&] {
    kvado::RecordsetPtr rs = kvado::Recordset::Create();
    rs->Open(select_text(state.range(0)), conn, kvado::adOpenForwardOnly, kvado::adLockReadOnly, kvado::adCmdText);
    kvado::FieldsPtr f = rs->Fields();
    kvado::FieldPtr id = f->Item(0L), name = f->Item(1L), cls = f->Item(2L), ratio = f->Item(3L);
    long n = 0;
    for (; !rs->IsEOF(); rs->MoveNext()) {
      benchmark::DoNotOptimize(id->Value().as_i4());
      kvado::Value text = name->Value();
      benchmark::DoNotOptimize(text.bstrVal);
      benchmark::DoNotOptimize(cls->Value().as_i4());
      benchmark::DoNotOptimize(ratio->Value().as_r8());
      ++n;
    }
    rs->Close();
    return n;
  });
}

void odbc_check(SQLRETURN rc, const char* what) { bench::check(SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA, what); }

// The same read as an ODBC program writes it: bound columns, one SQLFetch a row.
void BM_Odbc_Read(benchmark::State& state) {
  make_database();
  SQLHENV env;
  SQLHDBC dbc;
  odbc_check(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), "env");
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  odbc_check(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), "dbc");
  std::string cs = connect_string();
  odbc_check(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(cs.data()), SQL_NTS, nullptr, 0, nullptr,
                              SQL_DRIVER_NOPROMPT),
             "connect");
  measure(state, "odbc " + std::to_string(state.range(0)), [&] {
    SQLHSTMT st;
    odbc_check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st), "stmt");
    std::string sql = select_text(state.range(0));
    odbc_check(SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), "execute");
    SQLINTEGER id = 0, cls = 0;
    SQLWCHAR name[256];
    double ratio = 0;
    SQLLEN ind[4];
    SQLBindCol(st, 1, SQL_C_SLONG, &id, 0, &ind[0]);
    SQLBindCol(st, 2, SQL_C_WCHAR, name, sizeof name, &ind[1]);
    SQLBindCol(st, 3, SQL_C_SLONG, &cls, 0, &ind[2]);
    SQLBindCol(st, 4, SQL_C_DOUBLE, &ratio, 0, &ind[3]);
    long n = 0;
    for (;;) {
      SQLRETURN rc = SQLFetch(st);
      if (rc == SQL_NO_DATA) break;
      odbc_check(rc, "fetch");
      benchmark::DoNotOptimize(id);
      benchmark::DoNotOptimize(name);
      benchmark::DoNotOptimize(cls);
      benchmark::DoNotOptimize(ratio);
      ++n;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return n;
  });
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
}

void BM_Sqlite_Read(benchmark::State& state) {
  make_database();
  sqlite3* db = nullptr;
  bench::check(sqlite3_open(database().c_str(), &db) == SQLITE_OK, "open");
  measure(state, "sqlite " + std::to_string(state.range(0)), [&] {
    sqlite3_stmt* s = nullptr;
    std::string sql = select_text(state.range(0));
    bench::check(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK, "prepare");
    long n = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_int(s, 0));
      benchmark::DoNotOptimize(sqlite3_column_text16(s, 1));
      benchmark::DoNotOptimize(sqlite3_column_int(s, 2));
      benchmark::DoNotOptimize(sqlite3_column_double(s, 3));
      ++n;
    }
    sqlite3_finalize(s);
    return n;
  });
  sqlite3_close(db);
}

}  // namespace

const char* bench::folder_name() { return "kv-ado-bench"; }

BENCHMARK(BM_Ours_Read)->Arg(100000)->Arg(kRows)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Odbc_Read)->Arg(100000)->Arg(kRows)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_Read)->Arg(100000)->Arg(kRows)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  int rc = bench::run(&argc, argv);
  if (bench::db()) sqlite3_close(bench::db());
  bench::remove_folder();
  if (rc != 0) return rc;
  std::printf("\n%-10s %10s %10s %10s %10s %10s %11s %11s\n", "rows", "ours ms", "odbc ms", "sqlite ms",
              "ours/odbc", "ours/sqlite", "ours peak", "odbc peak");
  for (long rows : {100000L, kRows}) {
    std::string r = std::to_string(rows);
    double ours = bench::seconds()["ours " + r] * 1000, odbc = bench::seconds()["odbc " + r] * 1000,
           lite = bench::seconds()["sqlite " + r] * 1000;
    if (ours <= 0 || odbc <= 0 || lite <= 0) continue;
    std::printf("%-10ld %10.1f %10.1f %10.1f %10.2f %10.2f %8.1f MB %8.1f MB\n", rows, ours, odbc, lite, ours / odbc,
                ours / lite, peak_mb()["ours " + r], peak_mb()["odbc " + r]);
  }
  return 0;
}
