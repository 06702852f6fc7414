// The texts by number that the front library uses as printf formats, each with
// its built-in wording. A text from the strings file is used only when its
// directives read the same kinds of arguments as the built-in one; otherwise
// the built-in wording stands, so an edited text never reads arguments that
// were not passed.
#pragma once
#include <string>

namespace kvdbio::texts {

// The lock protocol's trace and messages.
inline constexpr char kTraceRead[] = "%s read lock %s by operation %d";
inline constexpr char kTraceUpdate[] = "%s update lock %s by operation %d";
inline constexpr char kTraceWrite[] = "%s write lock %s by operation %d";
inline constexpr char kNestedRead[] =
    "Nested %s read by operation %d inside mode %d held by operation %d";
inline constexpr char kNestedUpdate[] =
    "Nested %s update by operation %d inside mode %d held by operation %d";
inline constexpr char kNestedWrite[] =
    "Nested %s write by operation %d inside mode %d held by operation %d";
inline constexpr char kUnbalancedRead[] =
    "Unbalanced unlock of a read lock by operation %d (held mode %d by operation %d)";
inline constexpr char kUnbalancedWrite[] =
    "Unbalanced unlock of a write lock by operation %d (held mode %d by operation %d)";
inline constexpr char kUnbalancedUpdate[] =
    "Unbalanced unlock of an update lock by operation %d (held mode %d by operation %d)";
inline constexpr char kLockFileUnusable[] =
    "The encyclopedia lock file could not be used (mode %s, operation %d, error %d).";
inline constexpr char kLockBusy[] = "The encyclopedia is in use (mode %s, operation %d).";
inline constexpr char kLockHeldBy[] = "Held for %s by %s since %s (mode %s, operation %d).";
inline constexpr char kLockReadBySeveral[] =
    "Read by several users, the last for %s by %s since %s (mode %s, operation %d).";
inline constexpr char kUnlockFailed[] =
    "The encyclopedia could not be unlocked (mode %s, operation %d).";
inline constexpr char kLockRetrying[] = " Retrying (%d)...";
inline constexpr char kUserUnlockFailed[] =
    "User %s could not unlock the encyclopedia (mode %s, operation %d, error %d).";

// Entity record locks.
inline constexpr char kCheckOutClass1[] = "Check-out changed on class 1 entity %lu%s \"%s\".";
inline constexpr char kCheckOutClass3[] = "Check-out changed on class 3 entity %lu%s \"%s\".";
inline constexpr char kNothingToCheckIn[] = "Entity %lu \"%s\" was not checked out; nothing to check in.";
inline constexpr char kSqlNothingToCheckIn[] =
    "The database did not check in entity %lu; it was not checked out.";

// Identity file.
inline constexpr char kIdentityUnknown[] =
    "%s: the identity file in %s has a format this program does not know.";
inline constexpr char kIdentityOtherProduct[] =
    "%s: the identity file in %s does not belong to this product.";

// Logs, reports and engine errors.
inline constexpr char kOutOfMemory[] = "Out of memory (code %d). Largest free block: %lu bytes.";
inline constexpr char kFileErrorReport[] = "File error on %s: %s";
inline constexpr char kRepositoryError[] = "Error %s in the file repository (IOId %u).";
inline constexpr char kRepositoryOutOfMemory[] =
    "The file repository ran out of memory (engine error %d, IOId %u).";
inline constexpr char kRepositoryEngineError[] =
    "Error %s in the file repository: engine result %d, engine error %d (IOId %u).";

// Entity writes.
inline constexpr char kChangeWithoutLock[] =
    "Change an Entity record without encyclopedia lock. (%d, %d)";
inline constexpr char kDeleteEntityLine[] = "Delete entity %u";
inline constexpr char kChangeEntityLine[] = "Change entity %u";

// Reorganisation summary.
inline constexpr char kEntitiesCopied[] = "Entities: %lu records read, %lu copied, %lu left out.";
inline constexpr char kRelationshipsCopied[] =
    "Relationships: %lu records read, %lu copied, %lu left out.";
inline constexpr char kEntitiesIndexed[] =
    "Entity indexes: %lu records read, %lu indexed, %lu left out.";
inline constexpr char kRelationshipsIndexed[] =
    "Relationship index: %lu records read, %lu indexed, %lu left out.";

struct FormatText {
  unsigned id;
  const char* builtin;
};

// Every text above with its number.
inline constexpr FormatText kFormatTexts[] = {
    {40521, kTraceRead},           {40522, kTraceUpdate},         {40523, kTraceWrite},
    {40524, kNestedRead},          {40525, kNestedUpdate},        {40526, kNestedWrite},
    {41100, kUnbalancedRead},      {41101, kUnbalancedWrite},     {41102, kUnbalancedUpdate},
    {5469, kLockFileUnusable},     {5471, kLockBusy},             {5472, kLockHeldBy},
    {5473, kLockReadBySeveral},    {5474, kUnlockFailed},         {5475, kLockRetrying},
    {5476, kUserUnlockFailed},     {40519, kCheckOutClass1},      {40520, kCheckOutClass3},
    {5466, kNothingToCheckIn},     {5492, kSqlNothingToCheckIn},  {41097, kIdentityUnknown},
    {41117, kIdentityOtherProduct}, {40494, kOutOfMemory},        {40495, kFileErrorReport},
    {40895, kRepositoryError},     {40896, kRepositoryOutOfMemory},
    {40897, kRepositoryEngineError}, {5488, kChangeWithoutLock},  {40893, kDeleteEntityLine},
    {40894, kChangeEntityLine},    {40602, kEntitiesCopied},      {40603, kRelationshipsCopied},
    {40689, kEntitiesIndexed},     {40690, kRelationshipsIndexed},
};

}  // namespace kvdbio::texts

namespace kvdbio {

// The format for one of the texts above: the strings file's text when it
// reads the same kinds of arguments, else the built-in wording.
const char* FormatOf(const char* builtin);

// One of the texts above formatted with the arguments (at most 4,095
// characters).
std::string TextFormat(const char* builtin, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kvdbio
