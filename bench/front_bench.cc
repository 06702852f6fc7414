// The front library's exported interface against SQLite on the encyclopedia
// workload, both in this process on files in a fresh temporary folder:
//   add      100,000 entities with memos of about 300 bytes (identities from
//            the identity file), each related to two others (the inverse
//            relationships come with them)
//   lookup   100,000 random lookups by ID
//   prefix   1,000 name-prefix queries within a class and type, every row read
//   walk     10,000 relationship walks from a random entity, each target read
//   join     10,000 two-hop join pages from a random entity: its targets and
//            theirs, each row with both entities and their memos
//   guid     the GUID index built from the memos, then 100,000 random lookups
//            by GUID (classes 1 and 3: class 2 is not in the GUID index)
//   full walk every entity through the entity query of all classes and types
//            (SQLite: the same columns in the same order); beside it a plain
//            read of ENTITY.DBF, record by record through the C library
//   delete   10,000 entities deleted with their relationships
//   reorg    reorganisation of the 100,000 entities (SQLite: VACUUM)
// The front library runs a network-mode file repository created, validated,
// locked and opened as the application does it; SQLite runs the same rows in
// two tables with the matching indexes, one statement a transaction. A summary
// with the ratios is printed at the end. KV_BENCH_ENTITIES=n runs a smaller
// workload for a quick look.
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "kvdbio/kvdbio.h"

// Runs the same entities and relationships through the front library and through SQLite, in pairs
// of benchmark functions that depend on each other. BM_Front_Add opens the encyclopedia, leaves
// its handle in ency() and writes the identity each entity receives into entities(); BM_Sqlite_Add
// then stores the same identities and leaves its connection in bench::db(). Later pairs take their
// positions from plan(), and put times into bench::seconds() and, where they read rows, row counts
// into rows(). The deletes and the reorganisation change the data, so they follow the reads. main
// closes both sides, then prints times and ratios and marks row counts that differ.
const char* bench::folder_name() { return "kv-front-bench"; }

namespace {

using bench::check;
using bench::db;
using bench::exec;
using bench::folder;
using bench::now;
using bench::prepare;
using bench::seconds;

constexpr uint16_t kIOId = 800;
constexpr uint16_t kNetId = 3;
constexpr uint16_t kRelation = 8;  // its inverse is 9
// This is also the size of the steps array in link_target, which needs one distinct step for each
// link.
constexpr unsigned kLinksPerEntity = 2;
constexpr unsigned kPrefixQueries = 1000;
constexpr unsigned kWalks = 10000;
constexpr unsigned kDeletes = 10000;
constexpr unsigned kJoins = 10000;
constexpr size_t kMemoBuffer = 32766;

// Reads the environment variable once and keeps the answer for the whole run. Unset, not a number
// or below 100 gives 100,000, so the rest can count on at least 100 entities. Lookups grow and
// shrink with this number and deletes are capped at a tenth of it, while prefix queries, walks and
// joins keep their fixed counts.
unsigned entity_count() {
  static unsigned n = [] {
    const char* s = getenv("KV_BENCH_ENTITIES");
    unsigned v = s != nullptr ? static_cast<unsigned>(std::strtoul(s, nullptr, 10)) : 0;
    return v >= 100 ? v : 100000u;
  }();
  return n;
}
unsigned lookup_count() { return entity_count(); }

struct Entity {
  std::string name;
  unsigned cls, type;
  std::string guid;
  std::string memo;
  uint32_t id = 0;  // given at the add
};

// Built at the first call from a fixed seed, so the content is the same in each run. The list is
// not const because BM_Front_Add fills in the IDs; until then they are 0. Its order must not
// change, since the plan and the links refer to entities by position.
std::vector<Entity>& entities() {
  static std::vector<Entity> all = [] {
    std::vector<Entity> v;
    std::mt19937 rng(42);
    const char* words[] = {"Customer", "Order", "Invoice", "Account", "Product", "Supplier", "Ledger",
                           "Payment", "Shipment", "Contract"};
    for (unsigned i = 0; i < entity_count(); ++i) {
      Entity e;
      e.name = std::string(words[rng() % 10]) + " " + std::to_string(rng() % 1000000);
      e.cls = 1 + rng() % 3;
      e.type = 1 + rng() % 40;
      char guid[40];
      // Eight, four, four, four and twelve hex digits with four hyphens make 36 characters; the
      // last group is put together from two random numbers.
      std::snprintf(guid, sizeof(guid), "%08x-%04x-%04x-%04x-%08x%04x", static_cast<unsigned>(rng()),
                    static_cast<unsigned>(rng() & 0xffff), static_cast<unsigned>(rng() & 0xffff),
                    static_cast<unsigned>(rng() & 0xffff), static_cast<unsigned>(rng()),
                    static_cast<unsigned>(rng() & 0xffff));
      e.guid = guid;
      // The GUID goes into the memo as well as into its own member: the front library gets it
      // through the memo, SQLite as a column.
      e.memo = "[[[GUID]]]\r\n" + e.guid + "\r\n[[[Description]]]\r\n";
      while (e.memo.size() < 280) e.memo += "Lorem ipsum dolor sit amet " + std::to_string(rng() % 100);
      // The text before this has 280 to 308 characters and the closing section adds 22, so a memo
      // has between 302 and 330.
      e.memo += "\r\n[[[Owner]]]\r\nbench\r\n";
      v.push_back(std::move(e));
    }
    return v;
  }();
  return all;
}

// Entity i is related to these (by index).
unsigned link_target(unsigned i, unsigned k) {
  // The targets are the entities one and seven places further on, wrapping round at the end: of
  // 100,000, the last one (99,999) links to 0 and 6. With at least 100 entities the two targets
  // differ from each other and from the entity itself, so no relationship is stored twice.
  const unsigned steps[kLinksPerEntity] = {1, 7};
  return (i + steps[k]) % entity_count();
}

// The choices for all workloads, shared by both sides. They are positions in entities(), not IDs,
// so the plan does not depend on the identities having been given out.
struct Plan {
  std::vector<unsigned> lookups, prefixes, walks, joins, guids, deletes;
  Plan() {
    std::mt19937 rng(7);
    for (unsigned i = 0; i < lookup_count(); ++i) lookups.push_back(rng() % entity_count());
    for (unsigned i = 0; i < kPrefixQueries; ++i) prefixes.push_back(rng() % entity_count());
    for (unsigned i = 0; i < kWalks; ++i) walks.push_back(rng() % entity_count());
    for (unsigned i = 0; i < kJoins; ++i) joins.push_back(rng() % entity_count());
    // Draws again whenever the entity is of class 2, as a lookup by its GUID would find nothing in
    // either index. About a third of the draws are dropped this way.
    while (guids.size() < lookup_count()) {
      unsigned i = rng() % entity_count();
      if (entities()[i].cls != 2) guids.push_back(i);
    }
    // Every tenth entity, so that no entity is deleted twice.
    unsigned deletes_wanted = std::min(kDeletes, entity_count() / 10);
    // The positions are 3, 13, 23 and so on. With 100,000 entities the last of the 10,000 is
    // 99,993; with 100 entities there are ten and the last is 93, so they stay within the list.
    for (unsigned i = 0; i < deletes_wanted; ++i) deletes.push_back(i * 10 + 3);
  }
};
const Plan& plan() {
  static Plan p;
  return p;
}

// The shortest word in the list has five letters, so the prefix is always four letters of the
// word. The ten words differ in these letters, and a prefix therefore selects the entities of one
// word.
std::string prefix_of(const Entity& e) { return e.name.substr(0, 4); }

// Rows read by workload, named as in bench::seconds(): "walk" for the front library and "sqlite
// walk" for SQLite. main compares the two.
std::map<std::string, size_t>& rows() {
  static std::map<std::string, size_t> r;
  return r;
}

// ---- front library ----
uint8_t g_relations[188];

// The one handle that the front benchmarks share: null until OpenEncyclopedia sets it and again
// after CloseEncyclopedia.
EncyclopediaHandle*& ency() {
  static EncyclopediaHandle* h = nullptr;
  return h;
}

std::string ency_folder() { return folder() + "ency/"; }

// Takes the library from its start to an open, locked encyclopedia. The steps build on one
// another: the control block is allocated and initialised, the files are created and validated,
// the encyclopedia is selected, and last it is locked and opened for reading and writing.
// BM_Front_Add calls this before it starts its clock.
void OpenEncyclopedia() {
  check(vKVDBIO_InitGlobal() != nullptr, "library start");
  KVDBIO_SetNetworkVersion(1);
  EncyclopediaHandle* h = nullptr;
  check(KVDBIO_MallocControlBlock(&h) == 0, "handle");
  KVDBIO_InitializeControlBlock(h, 0, 3000, 100, "bench", 0, 0, 0, 0, nullptr);
  // Stored before the steps that can fail, so that CloseEncyclopedia finds the handle and frees it
  // when one of them throws.
  ency() = h;
  std::memset(g_relations, 1, sizeof(g_relations));
  std::string path = ency_folder();
  check(KVDBIO_CreateEncy(h, 0, 0, path.c_str(), 0, 0, 0, nullptr, nullptr, nullptr, 0, 0, 0) == 0,
        "create");
  uint32_t inventory = 0;
  check(KVDBIO_ValidateEncy(nullptr, path.c_str(), 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                            0, &inventory, nullptr, nullptr, 0, 0, 0, nullptr) == 0,
        "validate");
  // The outcome of this call is read from the handle's IoResult and not from a return value.
  KVDBIO_InitialOpenEncy(path.c_str(), "", nullptr, nullptr, g_relations, 0, h);
  check(h->IoResult == 0, "select");
  // The open, close and lock calls report success as 1, where the KVDBIO calls checked here report
  // it as 0.
  check(OpenLockEncyclopediaModeId_E(h, NETOPENREADWRITE, kNetId) == 1, "lock and open");
}

void BM_Front_Add(benchmark::State& state) {
  for (auto _ : state) {
    OpenEncyclopedia();
    EncyclopediaHandle* h = ency();
    std::vector<char> memo(kMemoBuffer, '\0');
    double start = now();
    for (Entity& e : entities()) {
      // The identity comes from the library and is kept in the shared list, since the
      // relationships, all later workloads and the SQLite side refer to the entity by it. Zero
      // counts as failure.
      e.id = ddGetIdentityPath_E(h, 0, 1);
      check(e.id != 0, "identity");
      EntityRecord r;
      std::memset(&r, 0, sizeof(r));
      r.ID = e.id;
      r.Class = static_cast<uint16_t>(e.cls);
      r.Type = static_cast<uint16_t>(e.type);
      r.TypeCopy = e.type;
      std::snprintf(r.Name, sizeof(r.Name), "%s", e.name.c_str());
      std::snprintf(r.Audit, sizeof(r.Audit), "bench");
      r.UpdateDate = 1766016000;
      // One buffer serves all the memos, so the terminating zero is copied too; without it the
      // tail of a longer memo from an earlier round would follow this one.
      std::memcpy(memo.data(), e.memo.c_str(), e.memo.size() + 1);
      check(KVDBIO_AddEntity(h, &r, memo.data(), kIOId) == 0, "add entity");
    }
    // A second pass, because a link points forward to entities that have no identity until the
    // first pass has ended. One call adds a relationship together with its inverse.
    const auto& all = entities();
    for (unsigned i = 0; i < all.size(); ++i) {
      for (unsigned k = 0; k < kLinksPerEntity; ++k)
        check(KVDBIO_AddRelationship(h, all[i].id, all[link_target(i, k)].id, kRelation, nullptr,
                                     kIOId) == 0,
              "add relationship");
    }
    seconds()["add"] += now() - start;
  }
}

void BM_Front_Lookup(benchmark::State& state) {
  EncyclopediaHandle* h = ency();
  for (auto _ : state) {
    double start = now();
    EntityRecord r;
    for (unsigned i : plan().lookups) {
      check(KVDBIO_OneOfEntityByID(h, &r, entities()[i].id, kIOId) == 0, "lookup");
      benchmark::DoNotOptimize(r.Name[0]);
    }
    seconds()["lookup"] += now() - start;
  }
}

// Each query is a First, Next and Done sequence with the same arguments throughout. Class and type
// are given directly, so the mask argument is null.
void BM_Front_Prefix(benchmark::State& state) {
  EncyclopediaHandle* h = ency();
  for (auto _ : state) {
    double start = now();
    size_t n = 0;
    EntityRecord r;
    for (unsigned i : plan().prefixes) {
      const Entity& e = entities()[i];
      std::string prefix = prefix_of(e);
      uint16_t cls = static_cast<uint16_t>(e.cls), type = static_cast<uint16_t>(e.type);
      // Any result but 0 ends the loop, be it the end of the rows or an error; the row count kept
      // below is what shows a query that stopped early, as main sets it beside SQLite's.
      for (int32_t rc = KVDBIO_FirstEntity(h, &r, prefix.c_str(), cls, type, nullptr, kIOId);
           rc == 0; rc = KVDBIO_NextEntity(h, &r, prefix.c_str(), cls, type, nullptr, kIOId))
        ++n;
      KVDBIO_DoneEntity(h, &r, prefix.c_str(), cls, type, nullptr, kIOId);
    }
    seconds()["prefix"] += now() - start;
    rows()["prefix"] = n;
    state.counters["rows"] = static_cast<double>(n);
  }
}

void BM_Front_Walk(benchmark::State& state) {
  EncyclopediaHandle* h = ency();
  for (auto _ : state) {
    double start = now();
    size_t n = 0;
    EntityRecord r;
    for (unsigned i : plan().walks) {
      // The start entity and the relation are given, and each call puts the next target into id2.
      // The variables are set anew for each walk, so nothing carries over from the one before.
      uint32_t id1 = entities()[i].id, id2 = 0;
      uint16_t rel = kRelation;
      for (int32_t rc = KVDBIO_FirstRelationship(h, &id2, &rel, &id1, nullptr, nullptr, 1, kIOId);
           rc == 0; rc = KVDBIO_NextRelationship(h, &id2, &rel, &id1, nullptr, nullptr, 1, kIOId)) {
        // Each target is read while the relationship query is still open, so the loop relies on
        // the lookup leaving the query's position alone.
        check(KVDBIO_OneOfEntityByID(h, &r, id2, kIOId) == 0, "walk target");
        ++n;
      }
      KVDBIO_DoneRelationship(h, &id2, &rel, &id1, nullptr, nullptr, 1, kIOId);
    }
    seconds()["walk"] += now() - start;
    rows()["walk"] = n;
    state.counters["rows"] = static_cast<double>(n);
  }
}

void BM_Front_Join(benchmark::State& state) {
  EncyclopediaHandle* h = ency();
  for (auto _ : state) {
    // The query fills these records and buffers anew for each row, so they have to outlive the
    // whole First, Next and Done sequence. They are allocated before the clock starts.
    std::vector<char> memo1(kMemoBuffer), memo2(kMemoBuffer);
    EntityRecord e1, e2;
    double start = now();
    size_t n = 0;
    for (unsigned i : plan().joins) {
      RelAndEntQuery q;
      // Clears the whole query for each start entity, so that no state from the previous one is
      // left in it; the fields not set below stay zero.
      std::memset(&q, 0, sizeof(q));
      q.PageSize = 16;
      q.IOId = kIOId;
      q.Hop1.ID1 = entities()[i].id;
      q.Hop1.Relation = kRelation;
      q.Hop1.Kind = 1;
      q.Hop1.Entity = &e1;
      q.Hop1.Memo = memo1.data();
      // The second hop gets no start ID, as it continues from the targets of the first. Entity i
      // reaches i+1 and i+7, and from these i+2, i+8, i+8 and i+14: four rows, with i+8 found by
      // two paths.
      q.Hop2.Relation = kRelation;
      q.Hop2.Kind = 1;
      q.Hop2.Entity = &e2;
      q.Hop2.Memo = memo2.data();
      for (int32_t rc = KVDBIO_FirstRelAndEnt(h, &q); rc == 0; rc = KVDBIO_NextRelAndEnt(h, &q)) {
        benchmark::DoNotOptimize(memo2[0]);
        ++n;
      }
      KVDBIO_DoneRelAndEnt(h, &q);
    }
    seconds()["join"] += now() - start;
    rows()["join"] = n;
    state.counters["rows"] = static_cast<double>(n);
  }
}

void BM_Front_Guid(benchmark::State& state) {
  EncyclopediaHandle* h = ency();
  for (auto _ : state) {
    double start = now();
    // Building the index is timed on its own as "guid index"; the clock is then started again for
    // the lookups, which need the finished index.
    check(IndexOnGUID(h) == 0, "GUID index");
    seconds()["guid index"] += now() - start;
    start = now();
    EntityRecord r;
    for (unsigned i : plan().guids) {
      check(KVDBIO_OneOfEntityByGuid(h, &r, entities()[i].guid.c_str(), kIOId) == 0, "by GUID");
      // Finding some entity is not enough: the ID shows that the index led to the one whose memo
      // holds this GUID.
      check(r.ID == entities()[i].id, "GUID found another entity");
    }
    seconds()["guid"] += now() - start;
  }
}

// Every type of every class, for the walks over all entities.
TypeMaskSet* all_types() {
  // One array for each of the three classes, with one byte for each type. They are static because
  // the returned set points to them; arrays local to the call would be gone when the caller uses
  // the masks.
  static uint8_t m1[280], m2[1151], m3[1287];
  static TypeMaskSet masks{};
  std::memset(m1, 1, sizeof(m1));
  std::memset(m2, 1, sizeof(m2));
  std::memset(m3, 1, sizeof(m3));
  masks.mask[0] = m1;
  masks.mask[1] = m2;
  masks.mask[2] = m3;
  return &masks;
}

// Used by the full walk and by the count after the reorganisation. With an empty name and zero for
// class and type, the masks alone say which entities to return. The Done call ends the query
// before the count is returned.
size_t walk_all_entities(EncyclopediaHandle* h) {
  TypeMaskSet* masks = all_types();
  size_t n = 0;
  EntityRecord r;
  for (int32_t rc = KVDBIO_FirstEntity(h, &r, "", 0, 0, masks, kIOId); rc == 0;
       rc = KVDBIO_NextEntity(h, &r, "", 0, 0, masks, kIOId)) {
    benchmark::DoNotOptimize(r.Name[0]);
    ++n;
  }
  KVDBIO_DoneEntity(h, &r, "", 0, 0, masks, kIOId);
  return n;
}

void BM_Front_FullWalk(benchmark::State& state) {
  EncyclopediaHandle* h = ency();
  for (auto _ : state) {
    double start = now();
    size_t n = walk_all_entities(h);
    seconds()["full walk"] += now() - start;
    rows()["full walk"] = n;
    state.counters["rows"] = static_cast<double>(n);
  }
}

// ENTITY.DBF read as any program would read it: the header, then each record in turn.
void BM_Plain_Read(benchmark::State& state) {
  // The file is the one the front library made in its own folder, so this needs BM_Front_Add to
  // have run. There is no SQLite counterpart; main sets the time against the full walk.
  std::string path = ency_folder() + "ENTITY.DBF";
  for (auto _ : state) {
    double start = now();
    FILE* f = std::fopen(path.c_str(), "rb");
    check(f != nullptr, "open ENTITY.DBF");
    unsigned char head[32];
    check(std::fread(head, 1, sizeof(head), f) == sizeof(head), "read header");
    // A DBF header holds its numbers with the low byte first: the record count in bytes 4 to 7,
    // the header length in 8 and 9, the record length in 10 and 11. The bytes A0 86 01 00 give
    // 0x000186A0, which is 100,000.
    uint32_t count = head[4] | head[5] << 8 | head[6] << 16 | static_cast<uint32_t>(head[7]) << 24;
    unsigned header = head[8] | head[9] << 8, length = head[10] | head[11] << 8;
    // Skips the field descriptions, which are part of the header, so that the first read begins at
    // record one.
    check(std::fseek(f, header, SEEK_SET) == 0, "seek");
    std::vector<char> record(length);
    size_t live = 0;
    for (uint32_t i = 0; i < count; ++i) {
      check(std::fread(record.data(), 1, length, f) == length, "read record");
      benchmark::DoNotOptimize(record.data());
      // The first byte of a DBF record is its deletion mark, '*' for deleted. Such records still
      // count in the header and are read like the others, but are left out of the row count.
      if (record[0] != '*') ++live;
    }
    std::fclose(f);
    seconds()["plain read"] += now() - start;
    state.counters["rows"] = static_cast<double>(live);
  }
}

// A delete takes the entity's relationships and their inverses with it. Afterwards these IDs can
// no longer be looked up, and other entities may have lost a link target, so the read workloads
// have to be finished by now.
void BM_Front_Delete(benchmark::State& state) {
  EncyclopediaHandle* h = ency();
  for (auto _ : state) {
    double start = now();
    for (unsigned i : plan().deletes)
      check(KVDBIO_DeleteEntity(h, entities()[i].id, kIOId) == 0, "delete");
    seconds()["delete"] += now() - start;
  }
}

void BM_Front_Reorg(benchmark::State& state) {
  EncyclopediaHandle* h = ency();
  for (auto _ : state) {
    // The reorganiser opens the live files itself; the handle lets go of them.
    check(CloseUnlockEncyclopediaModeId_E(h, NETOPENREADWRITE, kNetId) == 1, "close");
    // With the files closed, the lock is taken by itself for the time of the reorganisation; the
    // second argument is 1 to take it and 0 to release it. It has to be released before the
    // encyclopedia is opened again below, which takes its own lock.
    check(bGetLockEncyclopediaPath_E(h->encyPath, 1, NETOPENREADWRITE, kNetId, h) == 1, "lock");
    char summary[128] = {};
    double start = now();
    check(KVDBIO_ReorganizeDatabase(h, 1, 1, 0, summary, 0) == 0, "reorganise");
    // Just the reorganisation is timed; closing, locking, reopening and the count are outside.
    seconds()["reorg"] += now() - start;
    check(bGetLockEncyclopediaPath_E(h->encyPath, 0, NETOPENREADWRITE, kNetId, h) == 1, "unlock");
    check(OpenLockEncyclopediaModeId_E(h, NETOPENREADWRITE, kNetId) == 1, "reopen");
    // Every live entity, by a mask of all types of all classes.
    size_t live = walk_all_entities(h);
    // The deletes have already run, so with 100,000 entities at the start 90,000 are expected
    // here.
    rows()["reorg"] = live;
    state.counters["rows"] = static_cast<double>(live);
  }
}

// Runs after a failed benchmark too, possibly with the encyclopedia half open, so the results are
// not checked. It does nothing if the handle was never made, as when the add was filtered out.
void CloseEncyclopedia() {
  EncyclopediaHandle* h = ency();
  if (h == nullptr) return;
  CloseUnlockEncyclopediaModeId_E(h, NETOPENREADWRITE, kNetId);
  KVDBIO_FinalCloseEncy(h, kIOId);
  KVDBIO_FreeControlBlock(&h);
  // The free call was given the address of the local copy, so the shared pointer has to be cleared
  // separately.
  ency() = nullptr;
}

// The GUID and the memo are left out, as the reads that use this list are set against front calls
// that return the entity record without its memo.
const char* kColumns = "name, id, class, type, number, updatdate, audit";

constexpr int kColumnCount = 7;  // the columns in kColumns

// Stores the IDs that BM_Front_Add put into entities(). Without that run every ID would be 0, and
// the second insert would fail on the unique index.
void BM_Sqlite_Add(benchmark::State& state) {
  for (auto _ : state) {
    check(sqlite3_open((folder() + "ency.sqlite").c_str(), &db()) == SQLITE_OK, "sqlite open");
    // No sync on either side; every statement commits, as every front call is visible at once.
    exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;");
    // Both unique indexes also guard the workload, as a repeated ID or relationship makes an
    // insert fail and ends the run. The relationship index begins with id and relation, the two
    // columns that the walks and joins search by.
    exec("CREATE TABLE entity(name TEXT, id INTEGER, class INTEGER, type INTEGER, number INTEGER,"
         " updatdate TEXT, audit TEXT, guid TEXT, memo TEXT);"
         "CREATE UNIQUE INDEX entity_id ON entity(id);"
         "CREATE INDEX entity_ctn ON entity(class, type, name);"
         "CREATE TABLE relatn(id INTEGER, relation INTEGER, id2 INTEGER, sequence TEXT);"
         "CREATE UNIQUE INDEX relatn_key ON relatn(id, relation, id2, sequence);");
    sqlite3_stmt* ins = prepare("INSERT INTO entity VALUES(?,?,?,?,0,'20251218','bench',?,?)");
    sqlite3_stmt* rel = prepare("INSERT INTO relatn VALUES(?,?,?,'')");
    double start = now();
    for (const Entity& e : entities()) {
      sqlite3_bind_text(ins, 1, e.name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(ins, 2, e.id);
      sqlite3_bind_int(ins, 3, static_cast<int>(e.cls));
      sqlite3_bind_int(ins, 4, static_cast<int>(e.type));
      sqlite3_bind_text(ins, 5, e.guid.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 6, e.memo.c_str(), -1, SQLITE_TRANSIENT);
      check(sqlite3_step(ins) == SQLITE_DONE, "insert");
      sqlite3_reset(ins);
    }
    const auto& all = entities();
    for (unsigned i = 0; i < all.size(); ++i) {
      for (unsigned k = 0; k < kLinksPerEntity; ++k) {
        // The relationship and its inverse, as the front library stores them.
        uint32_t a = all[i].id, b = all[link_target(i, k)].id;
        // Relation 8 from a to b is stored again as relation 9 from b to a: 8 ^ 1 is 9, and 9 ^ 1
        // is 8. Two links per entity thus make four rows, or 400,000 for 100,000 entities.
        for (int inverse = 0; inverse < 2; ++inverse) {
          sqlite3_bind_int64(rel, 1, inverse ? b : a);
          sqlite3_bind_int(rel, 2, inverse ? kRelation ^ 1 : kRelation);
          sqlite3_bind_int64(rel, 3, inverse ? a : b);
          check(sqlite3_step(rel) == SQLITE_DONE, "insert relationship");
          sqlite3_reset(rel);
        }
      }
    }
    seconds()["sqlite add"] += now() - start;
    sqlite3_finalize(ins);
    sqlite3_finalize(rel);
  }
}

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

void BM_Sqlite_Prefix(benchmark::State& state) {
  sqlite3_stmt* q = prepare((std::string("SELECT ") + kColumns +
                             " FROM entity WHERE class = ? AND type = ? AND name >= ? AND name < ?"
                             " ORDER BY class, type, name").c_str());
  for (auto _ : state) {
    double start = now();
    size_t n = 0;
    for (unsigned i : plan().prefixes) {
      const Entity& e = entities()[i];
      std::string low = prefix_of(e), high = low;
      // Turns the prefix into a half-open range: "Cust" becomes "Cusu", and the names from "Cust"
      // up to but not including "Cusu" are those that start with "Cust". The last character is a
      // letter, so adding one cannot overflow.
      high.back() = static_cast<char>(high.back() + 1);
      sqlite3_bind_int(q, 1, static_cast<int>(e.cls));
      sqlite3_bind_int(q, 2, static_cast<int>(e.type));
      sqlite3_bind_text(q, 3, low.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(q, 4, high.c_str(), -1, SQLITE_TRANSIENT);
      while (sqlite3_step(q) == SQLITE_ROW) {
        bench::read_row(q, kColumnCount);
        ++n;
      }
      sqlite3_reset(q);
    }
    seconds()["sqlite prefix"] += now() - start;
    rows()["sqlite prefix"] = n;
    state.counters["rows"] = static_cast<double>(n);
  }
  sqlite3_finalize(q);
}

void BM_Sqlite_Walk(benchmark::State& state) {
  sqlite3_stmt* q = prepare("SELECT id2 FROM relatn WHERE id = ? AND relation = ? ORDER BY id2, sequence");
  sqlite3_stmt* e = prepare((std::string("SELECT ") + kColumns + " FROM entity WHERE id = ?").c_str());
  for (auto _ : state) {
    double start = now();
    size_t n = 0;
    for (unsigned i : plan().walks) {
      sqlite3_bind_int64(q, 1, entities()[i].id);
      sqlite3_bind_int(q, 2, kRelation);
      while (sqlite3_step(q) == SQLITE_ROW) {
        // The target is read by a second statement while the first stays on its row, as the front
        // library's walk does. It must be reset before the next target can be bound.
        sqlite3_bind_int64(e, 1, sqlite3_column_int64(q, 0));
        check(sqlite3_step(e) == SQLITE_ROW, "walk target");
        bench::read_row(e, kColumnCount);
        sqlite3_reset(e);
        ++n;
      }
      sqlite3_reset(q);
    }
    seconds()["sqlite walk"] += now() - start;
    rows()["sqlite walk"] = n;
    state.counters["rows"] = static_cast<double>(n);
  }
  sqlite3_finalize(q);
  sqlite3_finalize(e);
}

void BM_Sqlite_Join(benchmark::State& state) {
  // The second hop starts at the first hop's target and uses the same relation. The limit equals
  // the front query's PageSize and cuts nothing off, since two targets with two targets each make
  // four rows.
  sqlite3_stmt* q = prepare(
      "SELECT e1.name, e1.id, e1.class, e1.type, e1.memo, e2.name, e2.id, e2.class, e2.type, e2.memo"
      " FROM relatn r1 JOIN entity e1 ON e1.id = r1.id2"
      " JOIN relatn r2 ON r2.id = r1.id2 AND r2.relation = r1.relation"
      " JOIN entity e2 ON e2.id = r2.id2"
      " WHERE r1.id = ? AND r1.relation = ? ORDER BY r1.id2, r1.sequence, r2.id2, r2.sequence"
      " LIMIT 16");
  for (auto _ : state) {
    double start = now();
    size_t n = 0;
    for (unsigned i : plan().joins) {
      sqlite3_bind_int64(q, 1, entities()[i].id);
      sqlite3_bind_int(q, 2, kRelation);
      while (sqlite3_step(q) == SQLITE_ROW) {
        bench::read_row(q, 10);
        ++n;
      }
      sqlite3_reset(q);
    }
    seconds()["sqlite join"] += now() - start;
    rows()["sqlite join"] = n;
    state.counters["rows"] = static_cast<double>(n);
  }
  sqlite3_finalize(q);
}

void BM_Sqlite_Guid(benchmark::State& state) {
  for (auto _ : state) {
    double start = now();
    // Leaves out class 2 to match the front library's GUID index.
    exec("CREATE INDEX entity_guid ON entity(guid) WHERE class <> 2");
    seconds()["sqlite guid index"] += now() - start;
    // The condition on the class is repeated here because SQLite uses a partial index only if the
    // query implies the index's own condition. The statement is prepared between the two timed
    // parts.
    sqlite3_stmt* q = prepare((std::string("SELECT ") + kColumns +
                               " FROM entity WHERE guid = ? AND class <> 2").c_str());
    start = now();
    for (unsigned i : plan().guids) {
      sqlite3_bind_text(q, 1, entities()[i].guid.c_str(), -1, SQLITE_TRANSIENT);
      check(sqlite3_step(q) == SQLITE_ROW, "by GUID");
      bench::read_row(q, kColumnCount);
      sqlite3_reset(q);
    }
    seconds()["sqlite guid"] += now() - start;
    sqlite3_finalize(q);
  }
}

void BM_Sqlite_FullWalk(benchmark::State& state) {
  // Class, type and name is the order of the index entity_ctn, so SQLite can follow the index and
  // need not sort the rows.
  sqlite3_stmt* q =
      prepare((std::string("SELECT ") + kColumns + " FROM entity ORDER BY class, type, name").c_str());
  for (auto _ : state) {
    double start = now();
    size_t n = 0;
    while (sqlite3_step(q) == SQLITE_ROW) {
      bench::read_row(q, kColumnCount);
      ++n;
    }
    sqlite3_reset(q);
    seconds()["sqlite full walk"] += now() - start;
    rows()["sqlite full walk"] = n;
    state.counters["rows"] = static_cast<double>(n);
  }
  sqlite3_finalize(q);
}

// The table has no rule that removes relationships along with an entity, so four statements do by
// hand what one front call does. Each runs as its own transaction.
void BM_Sqlite_Delete(benchmark::State& state) {
  sqlite3_stmt* targets = prepare("SELECT relation, id2 FROM relatn WHERE id = ?");
  sqlite3_stmt* inverse = prepare("DELETE FROM relatn WHERE id = ? AND relation = ? AND id2 = ?");
  sqlite3_stmt* own = prepare("DELETE FROM relatn WHERE id = ?");
  sqlite3_stmt* entity = prepare("DELETE FROM entity WHERE id = ?");
  for (auto _ : state) {
    double start = now();
    for (unsigned i : plan().deletes) {
      int64_t id = entities()[i].id;
      // Each relationship's other half, then the entity's own halves and the entity.
      sqlite3_bind_int64(targets, 1, id);
      while (sqlite3_step(targets) == SQLITE_ROW) {
        // The other half has the IDs exchanged and the lowest bit of the relation flipped: for (3,
        // 8, 4) it is (4, 9, 3). An entity is never linked to itself, so these deletes do not
        // touch the rows that the open query is reading, which all begin with this entity's ID.
        sqlite3_bind_int64(inverse, 1, sqlite3_column_int64(targets, 1));
        sqlite3_bind_int(inverse, 2, sqlite3_column_int(targets, 0) ^ 1);
        sqlite3_bind_int64(inverse, 3, id);
        check(sqlite3_step(inverse) == SQLITE_DONE, "delete inverse");
        sqlite3_reset(inverse);
      }
      sqlite3_reset(targets);
      sqlite3_bind_int64(own, 1, id);
      check(sqlite3_step(own) == SQLITE_DONE, "delete relationships");
      sqlite3_reset(own);
      sqlite3_bind_int64(entity, 1, id);
      check(sqlite3_step(entity) == SQLITE_DONE, "delete entity");
      sqlite3_reset(entity);
    }
    seconds()["sqlite delete"] += now() - start;
  }
  for (sqlite3_stmt* s : {targets, inverse, own, entity}) sqlite3_finalize(s);
}

void BM_Sqlite_Reorg(benchmark::State& state) {
  for (auto _ : state) {
    double start = now();
    // VACUUM fails while a transaction is open or another statement is running; the benchmarks
    // before this one finalise their statements when they end.
    exec("VACUUM");
    seconds()["sqlite reorg"] += now() - start;
    sqlite3_stmt* q = prepare("SELECT COUNT(*) FROM entity");
    check(sqlite3_step(q) == SQLITE_ROW, "count");
    // Counted after the clock has stopped, for comparison with the entities the front library
    // still finds.
    rows()["sqlite reorg"] = static_cast<size_t>(sqlite3_column_int64(q, 0));
    sqlite3_finalize(q);
    state.counters["rows"] = static_cast<double>(rows()["sqlite reorg"]);
  }
}

// The front library first: its adds hand out the identities that both use.
BENCHMARK(BM_Front_Add)->Iterations(1)->Unit(benchmark::kMillisecond);
// Benchmarks run in this order: the adds, the reads, the deletes, and the reorganisations on what
// the deletes leave. Each runs one iteration, since a second add or delete would meet data that
// the first has already changed.
BENCHMARK(BM_Sqlite_Add)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Front_Lookup)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_Lookup)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Front_Prefix)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_Prefix)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Front_Walk)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_Walk)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Front_Join)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_Join)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Front_Guid)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_Guid)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Front_FullWalk)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_FullWalk)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plain_Read)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Front_Delete)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_Delete)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Front_Reorg)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_Reorg)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  int rc = bench::run(&argc, argv);
  // Both sides are closed whether or not a benchmark failed, and before the folder with their
  // files is removed.
  CloseEncyclopedia();
  if (db()) sqlite3_close(db());
  if (rc == 0) {
    std::printf("\n%u entities\n", entity_count());
    bench::print_summary(10, "front ms",
                         {"add", "lookup", "prefix", "walk", "join", "guid index", "guid", "full walk",
                          "delete", "reorg"},
                         "rows", [](const char* w) {
                           std::string count;
                           // Workloads without a row count, such as "add", get an empty column.
                           // print_summary calls this only for workloads timed on both sides, so a
                           // count missing because of a filter is not reported as a difference.
                           if (rows().count(w) != 0) {
                             count = std::to_string(rows()[w]);
                             if (rows()[w] != rows()[std::string("sqlite ") + w]) count += " (sqlite differs!)";
                           }
                           return count;
                         });
    // The plain read has no "sqlite" partner and so no line in the summary; it is printed here if
    // both it and the full walk have run.
    double walk = bench::seconds()["full walk"], plain = bench::seconds()["plain read"];
    if (walk > 0 && plain > 0)
      std::printf("full walk %.1f ms, plain read of ENTITY.DBF %.1f ms: ratio %.2f\n", walk * 1000,
                  plain * 1000, walk / plain);
  }
  bench::remove_folder();
  return rc;
}
