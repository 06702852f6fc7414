/*
 * Hands a file-error report to FileErrorSelectiveReporting, with its switches as 1 or 0.
 */
#include "file_deps.h"

#include "kvdbio/log_api.h"

namespace kvdbio {

void ReportFileError(const char* file, unsigned id, bool logs, bool box, bool screen) {
  FileErrorSelectiveReporting(file, id, logs ? 1 : 0, box ? 1 : 0, screen ? 1 : 0);
}

}  // namespace kvdbio
