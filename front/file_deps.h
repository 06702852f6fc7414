// The file-error report as the stored-file and identity routines use it.
#pragma once
#include <cstdint>

#include "kvos/types.h"

namespace kvdbio {

// The file-error report: message `id` about `file`, to the logs, a message
// box and the screen as asked.
void ReportFileError(const char* file, unsigned id, bool logs, bool box, bool screen);

// File-error messages.
enum : unsigned {
  kMsgFileOpen = 40512,
  kMsgFileWrite = 40513,
  kMsgFileRead = 40514,
  kMsgFileSignature = 40515,
};

}  // namespace kvdbio
