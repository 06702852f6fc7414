// A tour of a file-repository encyclopedia through the exported interface, in
// the order of calls the application makes: start the library, create and
// validate an encyclopedia, lock and open it, add entities with memos and
// relationships, keep a diagram file in it, query by prefix, type mask, ID,
// GUID, relationship and join, check an entity out and in, change and delete
// some, reorganise without the deleted records, validate again, and print a
// short summary. The encyclopedia stays in the folder for other tools to read.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "kvdbio/kvdbio.h"
#include "kvos/memory.h"

namespace {

// The application's table of valid relations (every one here). Null type
// tables mean that every type is defined.
uint8_t g_relations[188];

constexpr uint16_t kTour = 900;  // the tour's call-site number (IOId)
constexpr uint16_t kNetId = 3;   // its operation number for the lock
constexpr uint16_t kTable = 5, kColumn = 6, kDiagram = 12;  // types used
constexpr uint16_t kHasColumn = 8;  // relation; its inverse is 9
constexpr uint16_t kShownOn = 10;   // relation; its inverse is 11

std::string Prop(const std::string& name, const std::string& value) {
  return "[[[" + name + "]]]\r\n" + value + "\r\n";
}

EntityRecord Entity(uint32_t id, uint16_t cls, uint16_t type, const std::string& name) {
  EntityRecord e;
  std::memset(&e, 0, sizeof(e));
  e.ID = id;
  e.Class = cls;
  e.Type = type;
  e.TypeCopy = type;
  std::snprintf(e.Name, sizeof(e.Name), "%s", name.c_str());
  std::snprintf(e.Audit, sizeof(e.Audit), "tour");
  e.UpdateDate = 1766016000;
  return e;
}

// The value of one property of a memo ("" when it has none).
std::string PropValue(const char* memo, const std::string& name) {
  std::string text = memo;
  const std::string mark = "[[[" + name + "]]]\r\n";
  size_t at = text.find(mark);
  if (at == std::string::npos) return "";
  at += mark.size();
  return text.substr(at, text.find('\r', at) - at);
}

// Validates the folder and prints the answer; returns the validation result.
int32_t Validate(EncyclopediaHandle* ency, const std::string& folder, const char* when) {
  uint32_t readOnly = 0, lockReadOnly = 0, oldLayout = 0, inventory = 0, older = 0, older6 = 0;
  char normalised[260] = "";
  int32_t r = KVDBIO_ValidateEncy(ency, folder.c_str(), 0, nullptr, 0, &readOnly, &lockReadOnly,
                                  &oldLayout, normalised, sizeof(normalised), &inventory, &older,
                                  &older6, 0, 0, 0, nullptr);
  std::printf("validated %s: %s (inventory %u%s%s)\n", when,
              r == 0 ? "a complete encyclopedia" : "refused", static_cast<unsigned>(inventory),
              readOnly ? ", read-only" : "", oldLayout ? ", older layout" : "");
  return r;
}

void PrintEntity(const char* indent, const EntityRecord& e) {
  std::printf("%s%-28s id %3u  class %u type %2u\n", indent, e.Name, static_cast<unsigned>(e.ID),
              static_cast<unsigned>(e.Class), static_cast<unsigned>(e.Type));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  // The folder in its normalised form, ending in a separator.
  std::string folder = argv[1];
  if (folder.empty() || folder.back() != '/') folder += '/';
  std::memset(g_relations, 1, sizeof(g_relations));

  // 1. Start the library: settings, locale and the global handle. Several
  //    users share the encyclopedia: network mode, with its lock file.
  if (vKVDBIO_InitGlobal() == nullptr) {
    std::fprintf(stderr, "the library could not start\n");
    return 1;
  }
  KVDBIO_SetNetworkVersion(1);
  std::printf("library started (network mode)\n");

  int failures = 0;

  // 2. A handle of our own, set up for a file repository.
  EncyclopediaHandle* ency = nullptr;
  if (KVDBIO_MallocControlBlock(&ency) != 0) {
    std::fprintf(stderr, "no handle could be allocated\n");
    return 1;
  }
  const uint32_t retryTotalMs = 3000;
  KVDBIO_InitializeControlBlock(ency, 0, retryTotalMs, 100, "tour", 0, /*sqlSwitch=*/0,
                                /*overseerLink=*/0, /*sqlRepository=*/0, nullptr);
  KVDBSetGlobals_E(ency, nullptr, nullptr, "Tour", nullptr, nullptr);
  std::printf("handle allocated and set up for a file repository, user \"tour\"\n");

  // 3. Create the encyclopedia: record, memo and index files, the identity
  //    file, the lock file and the "images" folder; then validate it.
  if (KVDBIO_CreateEncy(ency, 0, 0, folder.c_str(), 0, 0, 0, nullptr, nullptr, nullptr, 0, 0, 0) !=
      0) {
    std::fprintf(stderr, "the encyclopedia could not be created in %s (it must not hold one)\n",
                 folder.c_str());
    KVDBIO_FreeControlBlock(&ency);
    return 1;
  }
  std::printf("encyclopedia created in %s\n", folder.c_str());
  if (Validate(ency, folder, "after creation") != 0) ++failures;

  // 4. Select it, lock it for writing and open its files.
  KVDBIO_InitialOpenEncy(folder.c_str(), "", nullptr, nullptr, g_relations, 0, ency);
  if (ency->IoResult != 0 || !OpenLockEncyclopediaModeId_E(ency, NETOPENREADWRITE, kNetId)) {
    std::fprintf(stderr, "the encyclopedia could not be opened (%d)\n", ency->IoResult);
    KVDBIO_FreeControlBlock(&ency);
    return 1;
  }
  std::printf("encyclopedia selected, locked (mode %u) and opened\n",
              static_cast<unsigned>(ency->lockMode));

  // 5. Entities with memos: tables with their columns, and diagrams.
  struct Table {
    const char* name;
    std::vector<const char*> columns;
  };
  const Table tables[] = {
      {"Customer", {"Customer Id", "Customer Name", "Customer Address", "Customer Phone"}},
      {"Customer Order", {"Order Id", "Order Date", "Order Total"}},
      {"Order Line", {"Line Number", "Line Quantity", "Line Price", "Line Product"}},
      {"Product", {"Product Id", "Product Name", "Product Price"}},
      {"Supplier", {"Supplier Id", "Supplier Name", "Supplier Country"}},
      {"Warehouse", {"Warehouse Id", "Warehouse City"}},
      {"Invoice", {"Invoice Id", "Invoice Date", "Invoice Amount"}},
  };
  const char* diagrams[] = {"Sales Diagram", "Stock Diagram"};
  int added = 0, relations = 0;
  std::vector<uint32_t> tableIds, diagramIds, columnIds;
  auto add = [&](uint16_t cls, uint16_t type, const std::string& name, const std::string& memo) {
    uint32_t id = ddGetIdentityPath_E(ency, 0, 1);
    EntityRecord e = Entity(id, cls, type, name);
    std::vector<char> text(32766, '\0');
    std::memcpy(text.data(), memo.c_str(), memo.size() + 1);
    if (id == 0 || KVDBIO_AddEntity(ency, &e, text.data(), kTour) != 0) {
      ++failures;
      return 0u;
    }
    ++added;
    return id;
  };
  auto relate = [&](uint32_t from, uint32_t to, uint16_t relation) {
    if (from == 0 || to == 0 || KVDBIO_AddRelationship(ency, from, to, relation, nullptr, kTour) != 0)
      ++failures;
    else
      ++relations;
  };
  for (const char* d : diagrams)
    diagramIds.push_back(add(3, kDiagram, d, Prop("Description", std::string("The ") + d)));
  for (size_t t = 0; t < sizeof(tables) / sizeof(tables[0]); ++t) {
    uint32_t table = add(1, kTable, tables[t].name,
                         Prop("Description", std::string("Table of ") + tables[t].name) +
                             Prop("Owner", "sales"));
    tableIds.push_back(table);
    relate(table, diagramIds[t % 2], kShownOn);
    for (const char* c : tables[t].columns) {
      uint32_t column = add(1, kColumn, c, Prop("SQL Data Type", "VARCHAR(40)"));
      columnIds.push_back(column);
      relate(table, column, kHasColumn);
    }
  }
  std::printf("added %d entities and %d relationships (each with its inverse), %d failures\n", added,
              relations, failures);

  // 6. Queries: by name prefix within a class and type.
  EntityRecord e;
  std::printf("tables whose names begin with \"Cust\":\n");
  for (int32_t r = KVDBIO_FirstEntity(ency, &e, "Cust", 1, kTable, nullptr, kTour); r == 0;
       r = KVDBIO_NextEntity(ency, &e, "Cust", 1, kTable, nullptr, kTour))
    PrintEntity("  ", e);
  KVDBIO_DoneEntity(ency, &e, "Cust", 1, kTable, nullptr, kTour);

  // By type mask: every column, whatever its name.
  static uint8_t class1Mask[280];
  class1Mask[kColumn] = 1;
  TypeMaskSet masks{};
  masks.mask[0] = class1Mask;
  int columns = 0;
  for (int32_t r = KVDBIO_FirstEntity(ency, &e, "", 0, 0, &masks, kTour); r == 0;
       r = KVDBIO_NextEntity(ency, &e, "", 0, 0, &masks, kTour))
    ++columns;
  KVDBIO_DoneEntity(ency, &e, "", 0, 0, &masks, kTour);
  std::printf("entities selected by the column type mask: %d\n", columns);

  // By ID, with the memo of the entity found.
  std::vector<char> memo(32766, '\0');
  if (KVDBIO_FirstEntityByID(ency, &e, tableIds[3], kTour) == 0 &&
      KVDBIO_ReadEntityMemo(ency, memo.data(), kTour) == 0) {
    std::string description = PropValue(memo.data(), "Description");
    std::printf("entity %u by ID:\n", static_cast<unsigned>(tableIds[3]));
    PrintEntity("  ", e);
    std::printf("  its description: \"%s\"\n", description.c_str());
    std::printf("  its memo (%zu characters) starts with the class and type attributes: %s\n",
                std::strlen(memo.data()), std::strncmp(memo.data(), "[[[~C~]]]", 9) == 0 ? "yes" : "no");
  }

  // By relationship: the columns of "Order Line", then through the inverse
  // relation the table that holds "Customer Id".
  auto listRelated = [&](uint32_t from, uint16_t relation, const char* title) {
    std::printf("%s:\n", title);
    uint32_t id2 = 0, id1 = from;
    uint16_t rel = relation;
    for (int32_t r = KVDBIO_FirstRelationship(ency, &id2, &rel, &id1, nullptr, nullptr, 1, kTour);
         r == 0; r = KVDBIO_NextRelationship(ency, &id2, &rel, &id1, nullptr, nullptr, 1, kTour)) {
      EntityRecord related;
      if (KVDBIO_OneOfEntityByID(ency, &related, id2, kTour) == 0) PrintEntity("  ", related);
    }
    KVDBIO_DoneRelationship(ency, &id2, &rel, &id1, nullptr, nullptr, 1, kTour);
  };
  listRelated(tableIds[2], kHasColumn, "columns of \"Order Line\"");
  listRelated(columnIds[0], kHasColumn ^ 1, "table of \"Customer Id\" (inverse relation)");

  // By GUID: every entity got one in its memo when it was added; the GUID
  // index is built from the memos and finds the entity again.
  std::string guid;
  if (KVDBIO_FirstEntityByID(ency, &e, tableIds[0], kTour) == 0 &&
      KVDBIO_ReadEntityMemo(ency, memo.data(), kTour) == 0)
    guid = PropValue(memo.data(), "GUID");
  EntityRecord byGuid;
  if (!guid.empty() && IndexOnGUID(ency) == 0 &&
      KVDBIO_OneOfEntityByGuid(ency, &byGuid, guid.c_str(), kTour) == 0) {
    std::printf("GUID %s belongs to:\n", guid.c_str());
    PrintEntity("  ", byGuid);
  } else {
    std::printf("the GUID lookup failed\n");
    ++failures;
  }

  // By join: one call walks "has column" from "Product" and delivers each
  // column's entity record with it.
  RelAndEntQuery join{};
  EntityRecord joined;
  join.IOId = kTour;
  join.Hop1.ID1 = tableIds[3];
  join.Hop1.Relation = kHasColumn;
  join.Hop1.Kind = 1;
  join.Hop1.Entity = &joined;
  int joinedRows = 0;
  std::printf("columns of \"Product\" through the join cursor:\n");
  for (int32_t r = KVDBIO_FirstRelAndEnt(ency, &join); r == 0; r = KVDBIO_NextRelAndEnt(ency, &join)) {
    PrintEntity("  ", joined);
    ++joinedRows;
  }
  KVDBIO_DoneRelAndEnt(ency, &join);
  if (joinedRows != 3) ++failures;

  // A file kept in the encyclopedia: a diagram under a generated name, read
  // back and exported to a temporary file, which is deleted again.
  char diagramName[260] = "";
  const std::string drawing = "Sales Diagram: Customer -> Customer Order -> Order Line\n";
  GenerateFileNamePath_E(ency, diagramName, 1, nullptr);
  HGLOBAL stored = nullptr;
  SYSTEMTIME when{};
  bool kept = diagramName[0] != '\0' &&
              KVDBIO_EncyFileWrite_Old(ency, diagramName, drawing.data(),
                                       static_cast<int32_t>(drawing.size()), kTour) == KVFILE_OK &&
              KVDBIO_EncyFileRead(ency, diagramName, &stored, &when, kTour) == KVFILE_OK;
  if (kept) {
    auto* bytes = static_cast<const uint8_t*>(GlobalLock(stored));
    uint32_t length = 0;
    std::memcpy(&length, bytes, sizeof(length));
    kept = length == drawing.size() && std::memcmp(bytes + 4, drawing.data(), length) == 0;
    GlobalUnlock(stored);
    GlobalFree(stored);
  }
  char exportName[260] = "", exportFolder[260] = "";
  bool exported = kept && KVDBIO_EncyFileExport(ency, diagramName, exportName, exportFolder) == KVFILE_OK;
  std::printf("kept a diagram file %s (%zu bytes): %s; exported to %s%s\n",
              diagramName[0] ? diagramName : "(none)", drawing.size(),
              kept ? "read back whole" : "failed", exportFolder, exported ? exportName : "(failed)");
  if (exported) KVDBDeleteTempFile(exportName, exportFolder);
  if (!kept || !exported) ++failures;

  // 7. Changes: a rename (the name index follows) and a memo grown past its block.
  e = Entity(tableIds[1], 1, kTable, "Sales Order");
  std::string bigger = Prop("Description", "Orders placed by customers") +
                       Prop("Notes", std::string(2000, '.'));
  std::memcpy(memo.data(), bigger.c_str(), bigger.size() + 1);
  int32_t changed = KVDBIO_ChangeEntity(ency, &e, 1, memo.data(), kTour);
  std::printf("renamed \"Customer Order\" to \"Sales Order\" with a larger memo: %s\n",
              changed == 0 ? "done" : "failed");
  if (KVDBIO_FirstEntity(ency, &e, "Sales", 1, kTable, nullptr, kTour) == 0) PrintEntity("  found ", e);
  KVDBIO_DoneEntity(ency, &e, "Sales", 1, kTable, nullptr, kTour);

  // Check-out and check-in: other users may read the entity but not check it
  // out meanwhile. The encyclopedia is locked and open already (set open 1).
  char inUse[KV_IN_USE_TEXT_SIZE];
  int checkedOut = bRecordLockWithControlBlock(ency, 1, 1, 1, tableIds[1], inUse);
  if (KVDBIO_FirstEntityByID(ency, &e, tableIds[1], kTour) == 0)
    std::printf("checked out \"Sales Order\": %s (lock flag %d, user \"%.7s\")\n",
                checkedOut ? "done" : inUse, bCheckLockEntity(&e), e.Audit);
  int checkedIn = bRecordLockWithControlBlock(ency, 1, 0, 1, tableIds[1], inUse);
  std::printf("checked it in: %s\n", checkedIn ? "done" : inUse);
  if (!checkedOut || !checkedIn) ++failures;

  // Deletes: a table goes with its relationships; its columns stay.
  int32_t deleted = KVDBIO_DeleteEntity(ency, tableIds[5], kTour);
  const uint32_t gone[] = {columnIds.back(), columnIds[columnIds.size() - 2], 0};
  int32_t deletedMany = KVDBIO_DeleteEntities(ency, gone, kTour);
  std::printf("deleted \"Warehouse\" (%s) and two columns (%s)\n", deleted == 0 ? "done" : "failed",
              deletedMany == 0 ? "done" : "failed");

  // What is left.
  int left = 0;
  static uint8_t tableMask[280], diagramMask[1287];
  tableMask[kTable] = 1;
  tableMask[kColumn] = 1;
  diagramMask[kDiagram] = 1;
  TypeMaskSet all{};
  all.mask[0] = tableMask;
  all.mask[2] = diagramMask;
  for (int32_t r = KVDBIO_FirstEntity(ency, &e, "", 0, 0, &all, kTour); r == 0;
       r = KVDBIO_NextEntity(ency, &e, "", 0, 0, &all, kTour))
    ++left;
  KVDBIO_DoneEntity(ency, &e, "", 0, 0, &all, kTour);
  int pairs = 0;
  uint32_t id1 = 0, id2 = 0;
  uint16_t rel = 0;
  for (int32_t r = KVDBIO_FirstRelationship(ency, &id2, &rel, &id1, nullptr, nullptr, 2, kTour);
       r == 0; r = KVDBIO_NextRelationship(ency, &id2, &rel, &id1, nullptr, nullptr, 2, kTour))
    ++pairs;
  KVDBIO_DoneRelationship(ency, &id2, &rel, &id1, nullptr, nullptr, 2, kTour);
  std::printf("left: %d entities, %d relationship rows\n", left, pairs);
  if (KVDBIO_FirstEntityByID(ency, &e, tableIds[5], kTour) == -1)
    std::printf("\"Warehouse\" is no longer found by its ID\n");

  // 8. Close and unlock, reorganise without the deleted records, and look
  //    again: the same entities and relationships, in fewer bytes.
  CloseUnlockEncyclopediaModeId_E(ency, NETOPENREADWRITE, kNetId);
  KVDBIO_FinalCloseEncy(ency, kTour);
  std::printf("encyclopedia closed and unlocked\n");

  char keyExpression[64] = "";
  int32_t reorganised = Reorganize_dB3_Databases(folder.c_str(), 1, 0, keyExpression, 0);
  std::printf("reorganised without the deleted records: %s (name index on %s)\n",
              reorganised == 0 ? "done" : "failed", keyExpression);
  if (reorganised != 0) ++failures;

  int after = 0;
  if (Open_dB3_Databases_E(folder.c_str(), ency, 2, 1, kTour) == 0) {
    for (int32_t r = KVDBIO_FirstEntity(ency, &e, "", 0, 0, &all, kTour); r == 0;
         r = KVDBIO_NextEntity(ency, &e, "", 0, 0, &all, kTour))
      ++after;
    KVDBIO_DoneEntity(ency, &e, "", 0, 0, &all, kTour);
    Close_dB3_Databases_E(ency, kTour);
  }
  std::printf("after the reorganisation: %d entities\n", after);
  if (after != left) ++failures;
  if (Validate(ency, folder, "after the reorganisation") != 0) ++failures;

  KVDBIO_FinalCloseEncy(ency, kTour);
  KVDBIO_FreeControlBlock(&ency);

  // 9. Summary.
  std::printf("\nsummary: %d entities and %d relationships added, %d entities and %d relationship "
              "rows kept in %s, %d failure%s\n",
              added, relations, after, pairs, folder.c_str(), failures, failures == 1 ? "" : "s");
  return failures == 0 ? 0 : 1;
}
