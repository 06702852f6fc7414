// Creation of encyclopedias: the folder, the identity file, the record sets
// (with the lock file in network mode), the template files and the pictures;
// in SQL mode the database through the SQL library and the pictures and
// configuration files into its Files table.
#include <errno.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "globals.h"
#include "identity.h"
#include "kvadoio/kvadoio.h"
#include "kvappcore/kvdesign_files.h"
#include "kvappcore/kvdesign_io.h"
#include "kvdbio/ency_api.h"
#include "kvdbio/files_api.h"
#include "kvdbio/fileset_api.h"
#include "kvdbio/log_api.h"
#include "kvos/file.h"
#include "kvui/ui.h"
#include "log.h"
#include "stored_files.h"
#include "text.h"
#include "validate.h"

namespace kvdbio {
namespace {

// Two exports lead here. KVDBIO_CreateEncy works on a handle, branches on sqlFlag into CreateSql
// or CreateFiles and stores the outcome through SetGlobalResult; bCreateEncyclopedia takes a bare
// folder, may ask the user first and runs the file steps itself. Both file routes keep one order:
// look for files already there, write the identity file, create the record sets, then copy
// templates and pictures. The result of the record sets is held while the copying goes on and
// decides the return at the end.
constexpr unsigned kStrCreating = 40450;
constexpr uint16_t kIOIdCreateSets = 171;
constexpr uint16_t kIOIdCloseSql = 23546;
constexpr const char* kImages = "images";

// Empty while no settings are loaded. The file routes read that as "no source" and leave out the
// copies and imports that would need it.
std::string ProgramFolder() {
  return g_settings != nullptr ? WithSeparator(g_settings->programFolder) : std::string();
}

// Where a SQL encyclopedia's pictures and configuration files come from: the
// handle's template folder when the caller asked for it, else the program
// folder. A file repository always takes them from the program folder.
std::string SqlTemplateSource(const EncyclopediaHandle* h) {
  // The bound of 515 ends the copy even when the field holds no terminator.
  if (h->templateWanted != 0 && h->templateFolder[0] != '\0')
    return WithSeparator(std::string(h->templateFolder, strnlen(h->templateFolder, 515)));
  return ProgramFolder();
}

// Compares device and inode, so two spellings of one folder, such as a path through a symbolic
// link, count as the same. When either cannot be examined only equal text counts.
bool SameFolder(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return a == b;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// "Creating an encyclopedia in" and the folder.
std::string CreatingText(const char* folder) { return ListText(kStrCreating) + " " + folder; }

bool Named(const char* name) { return name != nullptr && *name != '\0'; }

// Copies name from `from` into the new folder; never a file onto itself.
void CopyTemplate(const char* name, const std::string& from, const std::string& folder) {
  // Returns nothing, so a copy that is left out does not show in the callers' results.
  if (from.empty() || SameFolder(from, folder)) return;
  CopyNamedFile(0, name, from.c_str(), folder.c_str());
}

// The template files: from `current` (an encyclopedia) when asked and there,
// else the first always and the others when present from `source`.
void CopyTemplates(const char* const names[3], bool fromCurrent, const std::string& current,
                   const std::string& source, const std::string& folder) {
  // With fromCurrent set, names[1] comes from `current` if it is there, else from `source` if it
  // is there, else it is passed over. names[0] in the same position is still tried from `source`.
  // Null or empty names are skipped, which lets a caller blank out a slot.
  for (int i = 0; i < 3; ++i) {
    if (!Named(names[i])) continue;
    if (fromCurrent && !current.empty() && FilePresent(names[i], current)) {
      CopyTemplate(names[i], current, folder);
    } else if (i == 0 || (!source.empty() && FilePresent(names[i], source))) {
      CopyTemplate(names[i], source, folder);
    }
  }
}

// The result is dropped, so a folder that already exists is no obstacle.
void MakeFolder(const std::string& path) { CreateDirectoryA(path.c_str(), nullptr); }

// Hands its argument back so that a return statement can wrap it. The global block gets the value
// only when there is one.
int32_t SetGlobalResult(int32_t result) {
  if (g_global != nullptr) g_global->IoResult = result;
  return result;
}

// The database is reached through h->sqlPath, which has to be set beforehand: the path given to
// KVDBIO_CreateEncy goes into encyPath only.
int32_t CreateSql(EncyclopediaHandle* h, uint32_t passedOn, uint32_t value1, uint32_t value2,
                  uint32_t value3, const char* file1, const char* file2, const char* file3,
                  uint32_t modeValue, uint32_t value12, uint32_t value13) {
  uint32_t modeWord = ModeWord();
  std::string source = SqlTemplateSource(h);
  if (ADO_Create_Encyclopedia(passedOn, h->sqlPath, value1, value2, value3, source.c_str(), file1,
                              file2, file3, modeValue, modeWord, value12, value13,
                              h->templateWanted != 0 ? 1 : 0) != 0)
    return -2;
  // Set before the attach, so ADOSetEncyclopedia already sees it in the handle. The imports follow
  // the attach because they go through this same handle.
  h->schemaChecked = 1;
  if (ADOSetEncyclopedia(h, h->sqlPath, nullptr, nullptr, modeWord, modeValue) != 0) return -2;
  KVDBIO_EncyFileImportAllOfPattern(h, source.c_str(), "*.wmf", kImages);
  KVDBIO_EncyFileImportAllOfPattern(h, source.c_str(), "*.bmp", kImages);
  KVDBIO_EncyFileImportAllOfPattern(h, source.c_str(), "KvRen*.cfg", nullptr);
  TotalClose_ADO_Databases(h, kIOIdCloseSql);
  return 0;
}

int32_t CreateFiles(EncyclopediaHandle* h, const std::string& folder, const std::string& previous,
                    uint32_t dataFiles, uint32_t copyFromSource,
                    const char* const names[3]) {
  // Cutting the last character relies on `folder` ending in its separator. mkdir makes one level
  // only, so ENOENT means that the parent is missing; every other error, EEXIST included, gives
  // KVENCY_MSG_CANNOT_MAKE_FOLDER.
  if (!bIsFileRepositoryPath(folder.c_str())) {
    std::string bare = folder.substr(0, folder.size() - 1);
    if (mkdir(bare.c_str(), 0777) != 0)
      return errno == ENOENT ? KVENCY_MSG_NO_PARENT : KVENCY_MSG_CANNOT_MAKE_FOLDER;
  }
  WriteLog(CreatingText(folder.c_str()).c_str());

  char found[kMaxPath] = {};
  // Checked before the first write, so an encyclopedia already in the folder is not written over.
  // `found` receives the name that FileError reports.
  if (bEncyFilesPresent(folder.c_str(), found)) {
    FileError(found, KVENCY_MSG_FILES_PRESENT);
    return KVENCY_MSG_FILES_PRESENT;
  }
  if (!bCreateIdentityFile(0, folder.c_str())) return -2;
  int32_t sets = Create_dB3_Databases(folder.c_str(), 0, dataFiles, kIOIdCreateSets);

  std::string source = ProgramFolder();
  CopyTemplates(names, copyFromSource != 0, previous, source, folder);

  MakeFolder(folder + kImages);
  if (!source.empty()) {
    // The imports find their target through the handle: KVDBIO_CreateEncy has put the new folder
    // into encyPath and cleared sqlSwitch before this runs.
    KVDBIO_EncyFileImportAllOfPattern(h, source.c_str(), "*.bmp", kImages);
    KVDBIO_EncyFileImportAllOfPattern(h, source.c_str(), "*.wmf", kImages);
  }
  return sets == 0 ? 0 : -2;
}

}  // namespace
}  // namespace kvdbio

using namespace kvdbio;

KV_EXTERN_C {

KV_API int32_t KV_STDCALL KVDBIO_CreateEncy(EncyclopediaHandle* handle, uint32_t passedOn,
                                            uint32_t sqlFlag, const char* path, uint32_t value1,
                                            uint32_t value2, uint32_t value3, const char* file1,
                                            const char* file2, const char* file3,
                                            uint32_t modeValue, uint32_t value12,
                                            uint32_t value13) {
  if (handle == nullptr || path == nullptr) return SetGlobalResult(-2);
  if (sqlFlag != 0) {
    CopyTextCut(handle->encyPath, path, kMaxPath);
    handle->sqlSwitch = sqlFlag;
    return SetGlobalResult(CreateSql(handle, passedOn, value1, value2, value3, file1, file2, file3,
                                     modeValue, value12, value13));
  }
  std::string folder = EncyFolderForm(path);
  if (folder.empty()) return SetGlobalResult(-2);
  // The encyclopedia the handle held is the source of the template files.
  std::string previous(handle->encyPath, strnlen(handle->encyPath, sizeof(handle->encyPath)));
  if (!previous.empty()) previous = WithSeparator(previous);
  // This overwrites encyPath, so `previous` had to be taken first.
  std::memcpy(handle->encyPath, folder.c_str(), folder.size() + 1);
  handle->sqlSwitch = 0;
  const char* names[3] = {file1, file2, file3};
  // In file mode value2 is the dataFiles argument and value3 the switch for copying from the
  // previous encyclopedia; passedOn, value1 and modeValue serve the SQL route only.
  return SetGlobalResult(CreateFiles(handle, folder, previous, value2, value3, names));
}

KV_API int32_t KV_STDCALL bCreateEncyclopedia(HWND owner, const char* folder, uint32_t /*ignored*/,
                                              uint32_t dataFiles, uint32_t copyFromCurrent,
                                              uint32_t ask, const char* file1, const char* file2,
                                              const char* file3) {
  std::string target = EncyFolderForm(folder);
  if (target.empty()) return 0;
  std::string text = CreatingText(folder);
  // Cancel returns the box's own answer, IDCANCEL (2), so a caller must compare with 1 to
  // recognise success; nonzero alone does not prove it.
  if (ask == 1) {
    int answer = MessageBoxA(owner, text.c_str(), lpszProductName(), MB_ICONEXCLAMATION | MB_OKCANCEL);
    if (answer != IDOK) return answer;
  }
  // From here on each return must first call vOperationEndHook, as the two failure exits below do.
  vOperationStartHook();
  WriteLog(text.c_str());
  char found[kMaxPath] = {};
  if (bEncyFilesPresent(target.c_str(), found)) {
    FileError(found, KVENCY_MSG_FILES_PRESENT);
    vOperationEndHook();
    return 0;
  }
  if (!bCreateIdentityFile(0, target.c_str())) {
    vOperationEndHook();
    return 0;
  }
  int32_t sets = Create_dB3_Databases(target.c_str(), 0, dataFiles, kIOIdCreateSets);

  std::string program = ProgramFolder();
  std::string current;
  if (g_global != nullptr && g_global->encyPath[0] != '\0')
    current = WithSeparator(std::string(g_global->encyPath,
                                        strnlen(g_global->encyPath, sizeof(g_global->encyPath))));
  // The first file is handled apart from the others because the renderer settings are imported
  // only when it is taken from the program folder.
  if (Named(file1)) {
    if (copyFromCurrent != 0 && !current.empty() && FilePresent(file1, current)) {
      CopyTemplate(file1, current, target);
    } else {
      CopyTemplate(file1, program, target);
      // The renderer settings go with the program's template.
      EncyclopediaHandle temporary{};
      // The zeroed handle has sqlSwitch 0 and only a path, which is enough to direct the import at
      // the new folder.
      std::memcpy(temporary.encyPath, target.c_str(), target.size() + 1);
      if (!program.empty())
        KVDBIO_EncyFileImportAllOfPattern(&temporary, program.c_str(), "KvRen*.cfg", nullptr);
    }
  }
  // The null slot keeps CopyTemplates from copying file1 a second time.
  const char* others[3] = {nullptr, file2, file3};
  CopyTemplates(others, copyFromCurrent != 0, current, program, target);

  std::string images = target + kImages + "/";
  MakeFolder(images);
  if (!program.empty()) {
    std::string pictures = program + kImages + "/";
    // A failed copy is tried once more. The second result is dropped, so pictures have no
    // influence on the return.
    if (!bCopyAllFilesOfPattern(pictures.c_str(), images.c_str(), "*.*"))
      bCopyAllFilesOfPattern(pictures.c_str(), images.c_str(), "*.*");
  }
  vOperationEndHook();
  return sets == 0 ? 1 : 0;
}

}  // KV_EXTERN_C
