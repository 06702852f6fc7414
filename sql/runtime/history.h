// Change history: whether the encyclopedia records it (read once per
// connection from GetHistoryLoggingStatus) and the rows of Entity_History and
// Files_History, written by the stored procedures after each write. The three
// commands are prepared on the main connection at first use and kept in the
// control block; a call that fails drops its command, so the next builds it
// again.
#pragma once
#include <cstdint>
#include <string>

#include "kvado/ado.h"
#include "kvdbio/handle.h"
#include "kvdbio/records.h"

namespace kvadoio {

enum HistoryActivity : int32_t { kHistoryDeleted = 0, kHistoryChanged = 1, kHistoryAdded = 2 };

// Sets both switches of the control block; 0, or -2 after a caught failure.
int32_t ReadHistoryLoggingStatus(EncyclopediaHandle* h);

// After an entity write. For a change, oldRow stands on the entity's old row
// and oldRecord, newRecord and newMemo describe it; a change that alters
// nothing the history records writes no row. Class-2 entities are never
// logged. 0 written or skipped, -2 after a caught failure (also in IoResult).
int32_t LogEntityHistory(EncyclopediaHandle* h, const kvado::RecordsetPtr& oldRow, const EntityRecord* oldRecord,
                         const EntityRecord* newRecord, uint16_t IOId, const char* newMemo, int32_t activity,
                         const uint32_t* entityId, int32_t entityClass);

// With fileRow on the file's row; 0, or -2 after a caught failure.
int32_t LogFilesHistory(EncyclopediaHandle* h, const kvado::RecordsetPtr& fileRow, uint16_t IOId,
                        int32_t activity);

// The first n characters of text, a double-byte pair counting as one and
// never cut in two.
std::string CutToCharacters(const std::string& text, size_t n);

}  // namespace kvadoio
