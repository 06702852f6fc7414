// Trace lines (level 99 of the status callback), the two special log files
// that an encyclopedia's properties name, and rows of a log table in the
// database; with the two text routines other steps use.
#pragma once
#include <cstdint>
#include <string>

#include "kvado/provider.h"
#include "kvadoio/control_block.h"

namespace kvadoio {

// Sends a trace line; with depth above 0 it is indented as "%3d > " and that
// many tabs. Passwords of connect strings in the text are masked.
void WriteIndentedIoLog(const ControlBlock* cb, const std::string& text, int32_t depth = 0);

// Replaces the value of every Password or Pwd item that stands in a text.
std::string MaskPasswords(const std::string& text);

// A special-log path as stored in the shared database is used only when it
// is absolute, has no ".." part and names a file in a folder that exists;
// otherwise the file of that name in the application's temporary folder is
// used and a trace line says so. Empty stays empty (the log is off).
std::string SpecialLogPath(const ControlBlock* cb, const std::string& stored);

// Characters of a text, a double-byte pair counting as one.
size_t CountDbcsCharacters(const char* text);
std::string VariantToText(const kvado::Value& v);

}  // namespace kvadoio
