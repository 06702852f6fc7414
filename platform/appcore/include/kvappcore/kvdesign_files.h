// The application core library (kvdesign): the read-only program switch and
// copying every file of a pattern between folders.
#pragma once
#include "kvos/types.h"

extern "C" {
// Nonzero when the program runs as a read-only version (set by the application).
BOOL IsReadonlyVersion(void);
void KVSetReadonlyVersion(BOOL readOnly);
// Copies each plain file of source folder that matches pattern into target
// folder (both end in '/'), replacing files of the same name. "*.*" matches
// every name, as it does for the application. 1 when every copy worked (also
// when nothing matched), 0 when one failed; the others are still tried.
BOOL bCopyAllFilesOfPattern(const char* sourceFolder, const char* targetFolder,
                            const char* pattern);
}
