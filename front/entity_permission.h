// Whether entities of a class and type may be written (the application core's
// IsReadonlyClassTypeInstanceCtrl). A refused write returns -2 after a line in
// the QA or error log and in the encyclopedia's error log, and changes nothing.
#pragma once
#include <cstdint>

#include "kvdbio/handle.h"

namespace kvdbio {

// 0 when an entity of this class and type may be written; else -2 after the
// log lines. verb names the write in the line ("add", "change", "delete");
// memo is the entity's memo, which a change passes (an add has none yet).
int32_t CheckEntityWritePermission(EncyclopediaHandle* h, uint16_t entityClass, uint16_t type,
                                   const char* name, const char* verb,
                                   const char* memo = nullptr);

// For relationship writes and deletes: 0 when neither entity's class and type
// is read only; -2 after the log lines when one is. Ids that name no entity
// are not checked. Costs no look-up while no class and type is read only.
// In file mode the look-up reads ENTITYI and ENTITY.DBF directly and leaves
// the handle's current entity as it was; in SQL mode it asks the SQL library
// by ID. verb names the write ("add", "delete").
int32_t CheckRelationshipWritePermission(EncyclopediaHandle* h, uint32_t id1, uint32_t id2,
                                         const char* verb);

}  // namespace kvdbio
