// Support shared by the benchmark programs, each of which runs one workload
// on our code and on SQLite in one process and prints the ratios at the end.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>

namespace bench {

// Each program names its own temporary folder: "/tmp/<name>.XXXXXX".
const char* folder_name();

// A fresh folder for this run, made at first use; it ends in '/'.
inline const std::string& folder() {
  static const std::string dir = [] {
    std::string pattern = std::string("/tmp/") + folder_name() + ".XXXXXX";
    const char* made = mkdtemp(pattern.data());
    if (!made) throw std::runtime_error("mkdtemp");
    return std::string(made) + "/";
  }();
  return dir;
}

inline void remove_folder() {
  std::error_code ec;
  std::filesystem::remove_all(folder(), ec);
}

// Seconds by workload; SQLite's side is "sqlite <workload>".
inline std::map<std::string, double>& seconds() {
  static std::map<std::string, double> s;
  return s;
}

inline double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A failed step ends the run: a figure for half a workload would mislead.
inline void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// ---- SQLite ----
inline sqlite3*& db() {
  static sqlite3* d = nullptr;
  return d;
}

inline void exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db(), sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "?";
    sqlite3_free(err);
    throw std::runtime_error(msg);
  }
}

inline sqlite3_stmt* prepare(const char* sql) {
  sqlite3_stmt* s = nullptr;
  check(sqlite3_prepare_v2(db(), sql, -1, &s, nullptr) == SQLITE_OK, sqlite3_errmsg(db()));
  return s;
}

// Every column as text, so SQLite hands back each field as our side does.
inline void read_row(sqlite3_stmt* s, int columns) {
  for (int c = 0; c < columns; ++c) benchmark::DoNotOptimize(sqlite3_column_text(s, c));
}

// Runs the benchmarks; 1 if one failed (the message goes to stderr).
inline int run(int* argc, char** argv) {
  benchmark::Initialize(argc, argv);
  int rc = 0;
  try {
    benchmark::RunSpecifiedBenchmarks();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    rc = 1;
  }
  benchmark::Shutdown();
  return rc;
}

// One line a workload: our time, SQLite's and the ratio, and `extra` (if
// given) in a last column headed `extra_title`. A workload missing on
// either side (filtered out) is left out.
inline void print_summary(int width, const char* ours_title, std::initializer_list<const char*> workloads,
                          const char* extra_title = nullptr,
                          const std::function<std::string(const char*)>& extra = nullptr) {
  std::printf("%-*s %12s %12s %8s", width, "workload", ours_title, "sqlite ms", "ratio");
  if (extra) std::printf(" %10s", extra_title);
  std::printf("\n");
  for (const char* w : workloads) {
    double ours = seconds()[w] * 1000, theirs = seconds()[std::string("sqlite ") + w] * 1000;
    if (ours <= 0 || theirs <= 0) continue;
    std::printf("%-*s %12.1f %12.1f %8.2f", width, w, ours, theirs, ours / theirs);
    if (extra) std::printf(" %10s", extra(w).c_str());
    std::printf("\n");
  }
}

}  // namespace bench
