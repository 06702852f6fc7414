// Entity adds that a writer did not live to finish.
#pragma once

#include "kvdbio/handle.h"

namespace kvdbio {

// An add appends the ENTITY record and then adds its name and ID keys; a
// writer that dies in between leaves a live record that no lookup by ID
// finds. Under a freshly granted update or write lock, such records at the
// end of ENTITY.DBF (from the last backwards, up to the first record that is
// indexed or deleted) are removed: their add never returned, so nobody was
// told of them. The indexed record before them, whose add got through its ID
// key, is kept and gets its GUID key when the folder's GUID index lacks it.
// Quiet when the set cannot be opened; each repair is logged.
void RemoveInterruptedAdds(EncyclopediaHandle* h, const char* folder);

}  // namespace kvdbio
