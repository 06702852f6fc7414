// The script file that the renderer writes when it has no connection: its path
// is the handle's project-name field, its dialect the ServerKind of the
// handle's control block. The file is opened, written and closed for each
// text; nothing stays open between calls.
#pragma once
#include <string>

#include "kvdbio/handle.h"

namespace kvadoio {

// What follows each appended statement: "\r\nGo\r\n" for SQL Server (1),
// ";\r\n\r\n" for Oracle (2), nothing for any other kind.
const char* ScriptTerminator(int serverKind);

// Names the script file. A path that does not fit the field with its
// terminating zero is refused (false) and the field left as it was.
bool SetScriptPath(EncyclopediaHandle* handle, const std::string& path);

// Replaces the script file with the text (no terminator). 0, or -2 after a
// message.
int CreateScriptFile(EncyclopediaHandle* handle, const std::string& text);

// Appends the text and, unless noTerminator is nonzero, the terminator of the
// handle's dialect; creates the file when it does not exist. 0, or -2 after a
// message.
int AppendScriptText(EncyclopediaHandle* handle, const std::string& text, int noTerminator);

}  // namespace kvadoio
