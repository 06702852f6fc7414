// The record engine against SQLite on the entity workload: 100,000 entity
// records with an identity index and a class-type-name index and memos of
// about 300 bytes; then 100,000 random lookups by ID, 1,000 scans of 100
// keys from a random class-type-name prefix, and 10,000 record updates.
// Both run in this process on files in a fresh temporary folder; a summary
// with the ratios is printed at the end.
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "kviolib/kviolib.h"

// Builds one deterministic set of entities in memory and drives the record engine and SQLite
// through the same four steps, one benchmark function for each step and side. The two create
// functions leave their files open, the engine's numbers in kv() and SQLite's connection in
// bench::db(), and the later functions work through these, so the creates have to run first.
// plan() supplies the same positions in entities() to both sides. Each function adds its time to
// bench::seconds() under the step's name, with "sqlite " in front for SQLite, and main pairs these
// names after closing the files.
const char* bench::folder_name() { return "kv-engine-bench"; }

namespace {

using bench::check;
using bench::db;
using bench::exec;
using bench::folder;
using bench::now;
using bench::prepare;
using bench::seconds;

constexpr unsigned kEntities = 100000;
constexpr unsigned kLookups = 100000;
constexpr unsigned kScans = 1000;
// BM_Sqlite_Scan has this number written into its SQL as LIMIT 100; change both together, or the
// two sides read different numbers of rows.
constexpr unsigned kScanLength = 100;
constexpr unsigned kUpdates = 10000;

struct Entity {
  std::string name;
  unsigned id, cls, type;
  std::string memo;
};

// Built at the first call and kept until exit. The generator has a fixed seed, so each run of the
// program works on the same names, classes, types and memos, and both sides store the same data.
std::vector<Entity>& entities() {
  static std::vector<Entity> all = [] {
    std::vector<Entity> v;
    std::mt19937 rng(42);
    const char* words[] = {"Customer", "Order", "Invoice", "Account", "Product", "Supplier", "Ledger",
                           "Payment", "Shipment", "Contract"};
    for (unsigned i = 0; i < kEntities; ++i) {
      Entity e;
      e.name = std::string(words[rng() % 10]) + " " + std::to_string(rng() % 1000000);
      // The IDs are unique and leave gaps: 1, 4, 7 and so on up to 299,998 for the last of the
      // 100,000.
      e.id = 1 + i * 3;
      e.cls = 1 + rng() % 3;
      e.type = 1 + rng() % 40;
      // The loop below appends pieces of 28 or 29 characters until the memo has at least 300, so a
      // memo ends up between 300 and 328 characters long.
      e.memo = "~GUID~{" + std::to_string(rng()) + "-" + std::to_string(rng()) + "}\r\n~DESC~";
      while (e.memo.size() < 300) e.memo += "Lorem ipsum dolor sit amet " + std::to_string(rng() % 100);
      v.push_back(std::move(e));
    }
    return v;
  }();
  return all;
}

// Lays an entity out as one fixed-width record without separators. The widths are those of the
// field table in BM_Kv_Create and add up to 148, with one more byte in the buffer for the
// terminating zero. Other code relies on the offsets: the ID is at 80, the audit field at 131 and
// the memo reference at 138.
std::string entity_text(const Entity& e, const char* audit, const char* ref) {
  char buf[149];
  std::snprintf(buf, sizeof buf, "%-80.80s%10u%5u%5u%5u%c%c%-5s%-5s%8s%6s%-7s%-10.10s", e.name.c_str(),
                e.id, e.cls, e.type, 0u, 'F', 'F', "", "", "20240131", "120000", audit, ref);
  return std::string(buf, 148);
}

// The key is 5 + 5 + 80 = 90 characters, the key length given to the name index. Padding the
// numbers on the left makes text order agree with number order: "    9" sorts before "   10", as a
// space is less than '1'.
std::string name_key(const Entity& e) {
  char buf[91];
  std::snprintf(buf, sizeof buf, "%5u%5u%-80.80s", e.cls, e.type, e.name.c_str());
  return buf;
}

// Random IDs, scan starts and update targets, the same for both sides.
struct Plan {
  // These are positions in entities(), from 0 to 99,999, not IDs; each benchmark takes the ID or
  // the key from the entity found there. A position may come up more than once.
  std::vector<unsigned> lookups, scans, updates;
  Plan() {
    std::mt19937 rng(7);
    for (unsigned i = 0; i < kLookups; ++i) lookups.push_back(rng() % kEntities);
    for (unsigned i = 0; i < kScans; ++i) scans.push_back(rng() % kEntities);
    for (unsigned i = 0; i < kUpdates; ++i) updates.push_back(rng() % kEntities);
  }
};
const Plan& plan() {
  static Plan p;
  return p;
}

// ---- record engine ----
struct Kv {
  // Zero means not opened; main closes just the handles that are not zero.
  uint32_t dbf = 0, dbt = 0, ids = 0, names = 0;
};
Kv& kv() {
  static Kv k;
  return k;
}

void BM_Kv_Create(benchmark::State& state) {
  for (auto _ : state) {
    std::string d = folder();
    auto f = [&](const char* n) { return d + n; };
    FieldDescriptor fields[13] = {};
    const char* names[] = {"NAME", "ID", "CLASS", "TYPE", "NUMBER", "TOARROW", "FROMARROW",
                           "TOASSC", "FROMASSC", "UPDATDATE", "UPDATTIME", "AUDIT", "DESCRIPTN"};
    const char types[] = "CNCCNLLCCDNCM";
    // Name, type and length of a field stand at the same position in the three arrays. The lengths
    // add up to 148, the size of the text from entity_text, so a change here needs the same change
    // there.
    const int lengths[] = {80, 10, 5, 5, 5, 1, 1, 5, 5, 8, 6, 7, 10};
    for (int i = 0; i < 13; ++i) {
      std::strcpy(fields[i].name, names[i]);
      fields[i].type = types[i];
      fields[i].length = static_cast<uint8_t>(lengths[i]);
    }
    check(dBcreat(f("ENTITY.DBF").c_str(), 13, fields) == 0, "create dbf");
    check(dBmcreat(f("ENTITY.DBT").c_str()) == 0, "create dbt");
    check(dBicreat(f("ENTITYI.NDX").c_str(), "STR(ID,10)", 10, 'C') == 0, "create id index");
    check(dBicreat(f("ENTITYT.NDX").c_str(), "CLASS+TYPE+NAME", 90, 'C') == 0, "create name index");
    Kv& k = kv();
    check(dBopen(f("ENTITY.DBF").c_str(), &k.dbf) == 0, "open");
    check(dBmopen(f("ENTITY.DBT").c_str(), &k.dbt) == 0, "mopen");
    check(dBiopen(f("ENTITYI.NDX").c_str(), &k.ids) == 0, "iopen");
    check(dBiopen(f("ENTITYT.NDX").c_str(), &k.names) == 0, "iopen");
    // The clock starts once the files have been made and opened; BM_Sqlite_Create likewise leaves
    // its table and indexes out of the time.
    double start = now();
    for (const Entity& e : entities()) {
      // The memo is written first because dBputm fills in the ten-character reference that the
      // record carries as its last field.
      char ref[11] = "          ";
      check(dBputm(k.dbt, e.memo.c_str(), ref) == 0, "putm");
      std::string rec = entity_text(e, "bench", ref);
      uint32_t n = 0;
      check(dBsize(k.dbf, &n) == 0, "size");
      // dBsize gives the number of records so far, so n + 1 appends; both index entries then point
      // to that same number.
      check(dBputr(k.dbf, n + 1, rec.data()) == 0, "putr");
      check(dBakey(k.names, name_key(e).c_str(), n + 1) == 0, "akey name");
      // The key is cut from the record itself, ten characters at offset 80, and so has the same
      // padding as the "%10u" keys that the lookups and updates build.
      check(dBakey(k.ids, rec.substr(80, 10).c_str(), n + 1) == 0, "akey id");
    }
    seconds()["create"] += now() - start;
  }
}

void BM_Kv_Lookup(benchmark::State& state) {
  Kv& k = kv();
  for (auto _ : state) {
    double start = now();
    char rec[149];
    for (unsigned i : plan().lookups) {
      char key[11];
      std::snprintf(key, sizeof key, "%10u", entities()[i].id);
      uint32_t n = 0;
      uint8_t status = 0;
      check(dBtkey(k.ids, key, &n) == 0, "tkey");
      check(dBgetr(k.dbf, n, rec, &status) == 0, "getr");
      benchmark::DoNotOptimize(rec[0]);
    }
    seconds()["lookup"] += now() - start;
  }
}

void BM_Kv_Scan(benchmark::State& state) {
  Kv& k = kv();
  for (auto _ : state) {
    double start = now();
    size_t rows = 0;
    char rec[149], key[91];
    for (unsigned i : plan().scans) {
      // Class, type and the first four letters of the name: for class 1, type 7 and "Customer 12"
      // the prefix is "    1    7Cust", 14 of the key's 90 characters.
      std::string prefix = name_key(entities()[i]).substr(0, 10 + 4);
      uint32_t n = 0;
      uint8_t status = 0;
      int rc = dBtkey(k.names, prefix.c_str(), &n);
      // Results 0 and 8 both let the scan go on; another result ends it, so a scan that starts
      // near the end of the index can give fewer than 100 rows. dBnkey replaces n, which the next
      // round reads.
      for (unsigned got = 0; got < kScanLength && (rc == 0 || rc == 8); ++got) {
        check(dBgetr(k.dbf, n, rec, &status) == 0, "getr");
        ++rows;
        rc = dBnkey(k.names, key, &n);
      }
    }
    seconds()["scan"] += now() - start;
    state.counters["rows"] = static_cast<double>(rows);
  }
}

void BM_Kv_Update(benchmark::State& state) {
  Kv& k = kv();
  for (auto _ : state) {
    double start = now();
    char rec[149];
    for (unsigned i : plan().updates) {
      char key[11];
      std::snprintf(key, sizeof key, "%10u", entities()[i].id);
      uint32_t n = 0;
      uint8_t status = 0;
      check(dBtkey(k.ids, key, &n) == 0, "tkey");
      check(dBgetr(k.dbf, n, rec, &status) == 0, "getr");
      // Overwrites the audit field in place: seven characters at offset 131, without a terminating
      // zero, which would damage the memo reference at 138. Neither index key contains this field,
      // so the indexes need no change.
      std::memcpy(rec + 131, "updated", 7);
      check(dBupdr(k.dbf, n, rec) == 0, "updr");
    }
    seconds()["update"] += now() - start;
  }
}

void BM_Sqlite_Create(benchmark::State& state) {
  for (auto _ : state) {
    check(sqlite3_open((folder() + "entity.sqlite").c_str(), &db()) == SQLITE_OK, "sqlite open");
    // No sync on either side; every statement commits, as every engine call is visible at once.
    exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;");
    exec("CREATE TABLE entity(name TEXT, id INTEGER, class TEXT, type TEXT, number INTEGER,"
         " toarrow TEXT, fromarrow TEXT, toassc TEXT, fromassc TEXT, updatdate TEXT, updattime TEXT,"
         " audit TEXT, descriptn TEXT);"
         "CREATE INDEX entity_id ON entity(id);"
         "CREATE INDEX entity_ctn ON entity(class, type, name);");
    sqlite3_stmt* ins = prepare("INSERT INTO entity VALUES(?,?,?,?,0,'F','F','','','20240131','120000','bench',?)");
    double start = now();
    for (const Entity& e : entities()) {
      // Class and type are stored as the same padded text as in the engine's key, so that the
      // index on class, type and name sorts as the engine's does.
      char cls[6], type[6];
      std::snprintf(cls, sizeof cls, "%5u", e.cls);
      std::snprintf(type, sizeof type, "%5u", e.type);
      sqlite3_bind_text(ins, 1, e.name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(ins, 2, e.id);
      sqlite3_bind_text(ins, 3, cls, -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 4, type, -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 5, e.memo.c_str(), -1, SQLITE_TRANSIENT);
      check(sqlite3_step(ins) == SQLITE_DONE, "insert");
      sqlite3_reset(ins);
    }
    seconds()["sqlite create"] += now() - start;
    sqlite3_finalize(ins);
  }
}

// The memo column is left out, because dBgetr on the engine's side brings back the record with
// just the memo's reference.
const char* kColumns = "name, id, class, type, number, toarrow, fromarrow, toassc, fromassc, updatdate,"
                       " updattime, audit";

constexpr int kColumnCount = 12;  // the columns in kColumns

void BM_Sqlite_Lookup(benchmark::State& state) {
  sqlite3_stmt* q = prepare((std::string("SELECT ") + kColumns + " FROM entity WHERE id = ?").c_str());
  for (auto _ : state) {
    double start = now();
    for (unsigned i : plan().lookups) {
      sqlite3_bind_int64(q, 1, entities()[i].id);
      check(sqlite3_step(q) == SQLITE_ROW, "lookup");
      bench::read_row(q, kColumnCount);
      sqlite3_reset(q);
    }
    seconds()["sqlite lookup"] += now() - start;
  }
  sqlite3_finalize(q);
}

void BM_Sqlite_Scan(benchmark::State& state) {
  // Comparing the three columns as one row value orders them as the engine's joined key does, so
  // both scans start at the same place and run on into the next type or class.
  sqlite3_stmt* q = prepare((std::string("SELECT ") + kColumns +
                             " FROM entity WHERE (class, type, name) >= (?, ?, ?)"
                             " ORDER BY class, type, name LIMIT 100").c_str());
  for (auto _ : state) {
    double start = now();
    size_t rows = 0;
    for (unsigned i : plan().scans) {
      const Entity& e = entities()[i];
      char cls[6], type[6];
      std::snprintf(cls, sizeof cls, "%5u", e.cls);
      std::snprintf(type, sizeof type, "%5u", e.type);
      sqlite3_bind_text(q, 1, cls, -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(q, 2, type, -1, SQLITE_TRANSIENT);
      // The shortened name is a temporary that is gone after this statement; SQLITE_TRANSIENT
      // makes SQLite take its own copy.
      sqlite3_bind_text(q, 3, e.name.substr(0, 4).c_str(), -1, SQLITE_TRANSIENT);
      while (sqlite3_step(q) == SQLITE_ROW) {
        bench::read_row(q, kColumnCount);
        ++rows;
      }
      sqlite3_reset(q);
    }
    seconds()["sqlite scan"] += now() - start;
    state.counters["rows"] = static_cast<double>(rows);
  }
  sqlite3_finalize(q);
}

void BM_Sqlite_Update(benchmark::State& state) {
  sqlite3_stmt* q = prepare("UPDATE entity SET audit = 'updated' WHERE id = ?");
  for (auto _ : state) {
    double start = now();
    for (unsigned i : plan().updates) {
      sqlite3_bind_int64(q, 1, entities()[i].id);
      check(sqlite3_step(q) == SQLITE_DONE, "update");
      sqlite3_reset(q);
    }
    seconds()["sqlite update"] += now() - start;
  }
  sqlite3_finalize(q);
}

// Benchmarks run in the order of registration, creates first. One iteration each: a second
// BM_Sqlite_Create would fail on the table that already exists.
BENCHMARK(BM_Kv_Create)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_Create)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kv_Lookup)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_Lookup)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kv_Scan)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_Scan)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kv_Update)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_Update)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (bench::run(&argc, argv) != 0) return 1;
  Kv& k = kv();
  if (k.dbf) dBclose(k.dbf);
  if (k.dbt) dBmclose(k.dbt);
  if (k.ids) dBiclose(k.ids);
  if (k.names) dBiclose(k.names);
  if (db()) sqlite3_close(db());
  std::printf("\n");
  bench::print_summary(8, "engine ms", {"create", "lookup", "scan", "update"});
  bench::remove_folder();
  return 0;
}
