// The application core's (kvdesign) checks and completions of entity memos,
// the class and type rules they follow, and the OO class-name list.
//
// The rules come from the settings file, section "Entity Rules":
//   Readonly = 3.26|1.5            class.type pairs whose entities may not be written
//   Defaults.<class>.<type> = Name=Value|Name=Value   property defaults of a type
//   Mandatory = Name|Name          properties every memo carries (empty when new)
//   Mandatory.<class>.<type> = Name|Name   properties a type must have a value for
//   Dictionary.<class>.<type> = n  byte 5 of the type's dictionary entry
//   DebugFlags2 = n                the application's debug flags (wKVDesignDebugFlags2)
// and section "Type Names": "<class>" and "<class>.<type>" give display names.
// The application (or a test) can set every rule with the setters below; a
// rule set that way takes the place of the settings file's.
//
// Memos handed to the routines that change them hold at most 32,765
// characters in a buffer of 32,766 bytes.
#pragma once
#include <set>
#include <string>

#include "kvos/types.h"

extern "C" {
// Nonzero when entities of that class and type may not be written. The memo
// (or null) is not read: the rules are by class and type.
BOOL IsReadonlyClassTypeInstanceCtrl(const void* handle, int entityClass, int type,
                                     const char* memo);
// Nonzero when any class and type is read only (callers skip look-ups otherwise).
BOOL bAnyReadonlyClassType(void);
// The memo the last IsReadonlyClassTypeInstanceCtrl call was given (null for
// none), so a test can see what its caller passed.
const char* KVLastInstanceCtrlMemo(void);

// A "GUID" property with a new GUID when the memo has none (or an empty one);
// an "Association GUID" entry that is there but empty gets one too. 1 when
// the memo changed.
BOOL PlugGUIDAndASGUIDIfNeeded(int entityClass, int type, char* memo, BOOL newEntity);
// The type's default properties that the memo lacks are added. 1 when changed.
BOOL InstallPropertyDefaults(int entityClass, int type, char* memo);
// Every property of the "Mandatory" list that the memo lacks is added empty.
BOOL InstallMandatoryPropertiesIfNeeded(char* memo);
// The names of the type's mandatory properties that have no value, one a line
// ("\r\n" between them), into textOut of textSize bytes (cut, terminated);
// an empty text when none is missing. Returns the count missing.
int CheckMissingMandatoryProperties(int entityClass, int type, const char* memo, char* textOut,
                                    int textSize);
// Whether the memo is well formed: empty, or entries "[[[" name "]]]" followed
// by at least the two characters of the entry. Not OK: *code tells what
// (kMemoForm* below) and *offset where (byte offset), and the result is 0.
BOOL bMemoFormOK(const char* memo, int* code, int* offset);
// The number of entries whose name an earlier entry already has; nonzero
// result when there is one.
BOOL bMemoHasDuplicates(const char* memo, int* count);

// Display names of a class and of a type (settings "Type Names", else
// "Class <n>" and "Type <n>"). The text stays valid until the next call on
// the same thread.
const char* lpGetMinorTypeName(int entityClass, int type);

// The current attribute data and a type's entry in it (8 bytes; byte 5 holds
// the type's dictionary flags). The entry stays valid until the next call on
// the same thread.
const void* lpGetCurrAttrData(void);
const BYTE* lpDictionaryForMinorType(const void* attrData, int entityClass, int type);

// The application's debug flags.
WORD wKVDesignDebugFlags2(void);

// Names of the classes of the OO model (class 3, type 26 entities).
void AddOOClassName(const char* name);
void DeleteOOClassName(const char* name);

// Setters of the rules (taking the place of the settings file's).
void KVSetDesignDebugFlags2(WORD flags);
void KVSetReadonlyClassType(int entityClass, int type, BOOL readonly);
// list: "Name=Value|Name=Value"; null forgets the setting.
void KVSetPropertyDefaults(int entityClass, int type, const char* list);
// Class 0, type 0: the list every memo carries; else the type's list. Null forgets it.
void KVSetMandatoryProperties(int entityClass, int type, const char* list);
void KVSetTypeDictionaryFlags(int entityClass, int type, BYTE flags);
// Forgets everything set through the setters above and the OO class names.
void KVClearEntityRules(void);
}

// Codes of bMemoFormOK.
enum {
  kMemoFormOK = 0,
  kMemoFormTextBeforeEntry = 1,  // the text does not begin with "[[["
  kMemoFormUnclosedName = 2,     // "[[[" without its "]]]"
  kMemoFormEmptyName = 3,
  kMemoFormShortEntry = 4,       // fewer than the two characters after "]]]"
};

namespace kvappcore {
std::set<std::string> oo_class_names();
}  // namespace kvappcore
