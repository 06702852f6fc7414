#include "file_deps.h"

#include <cstring>
#include <string>

#include "globals.h"
#include "kvappcore/strings.h"
#include "kvui/ui.h"

// The log family resolves this once it is linked in; until then a box alone.
extern "C" __attribute__((weak)) int FileErrorSelectiveReporting(const char* file, unsigned id,
                                                                 int logs, int box, int screen);

namespace kvdbio {

void ReportFileError(const char* file, unsigned id, bool logs, bool box, bool screen) {
  if (&FileErrorSelectiveReporting != nullptr) {
    FileErrorSelectiveReporting(file, id, logs ? 1 : 0, box ? 1 : 0, screen ? 1 : 0);
    return;
  }
  if (!box) return;
  const char* what = KVXResGetLocalStringPtr(id);
  std::string text = std::string(what != nullptr ? what : "") + ": " + (file != nullptr ? file : "");
  MessageBoxA(g_global != nullptr ? g_global->mainWindow : nullptr, text.c_str(),
              g_settings != nullptr ? g_settings->appTitle : "", MB_ICONSTOP);
}

}  // namespace kvdbio
