// Routines of the entity writes that other parts of the front library call.
#pragma once
#include <cstdint>

#include "kvdbio/handle.h"
#include "kvdbio/records.h"

namespace kvdbio {

// The longest memo text (the memo buffer holds it and a terminator).
constexpr int kMemoTextMax = 32765;

// Name-index key of a record: class + type + name, or the name alone for an
// ENTITYN index (keyHasClass 0). A double-byte character cut at the end of
// the name field becomes a blank.
void RecordNameKey(bool keyHasClass, const EntityFileRecord& r, char out[91]);

// Puts "~C~" and "~T~" with the handle's last class and type in front of the
// memo (a 32,766-byte buffer), unless the text would then pass 32,765 characters.
void AddClassTypeAttributes(const EncyclopediaHandle* h, char* memo);
// Removes "~C~" and "~T~" from the memo.
void DropClassTypeAttributes(char* memo);

// A memo problem to the QA or error log: message, context, the entity's class,
// type and name, and as much of the memo as fits.
void ReportMemoProblem(const char* message, const char* context, const EntityFileRecord* record,
                       const char* memo);
void ReportEntityMemoProblem(const char* message, const char* context, const EntityRecord* entity,
                             const char* memo);

// Reads the memo at reference (10 characters; blanks = none) into buffer
// (32,766 bytes), with 0x8D 0x0A turned into CR LF. 0, or -2 after reporting
// errorNumber.
int32_t ReadMemoAt(EncyclopediaHandle* h, const char* reference, char* buffer,
                   uint32_t errorNumber);

}  // namespace kvdbio
