// Creating, opening and closing the file set of a file repository.
//
// A handle's file set opens at the first Open_dB3_Databases_E and closes at the
// matching last Close_dB3_Databases_E; deeper levels only count. Every engine
// result is kept as the global handle's engine code, so that report_error_num
// can tell an engine failure from one the caller found.
#include "fileset.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "globals.h"
#include "kvadoio/kvadoio.h"
#include "kvappcore/kvdesign_clock.h"
#include "kvappcore/kvdesign_io.h"
#include "kvappcore/strings.h"
#include "kvdbio/fileset_api.h"
#include "kvdbio/lock_api.h"
#include "kvdbio/log_api.h"
#include "kviolib/kviolib.h"
#include "kvos/clock.h"
#include "kvos/memory.h"
#include "kvui/kvidlg.h"
#include "kvui/ui.h"
#include "kvui/window.h"
#include "record_format.h"
#include "stored_files.h"
#include "strings_bridge.h"

namespace kvdbio {

uint32_t g_ioCallCount = 0;
uint32_t g_setOpenTick = 0;

namespace {

constexpr const char* kEntityBase = "ENTITY";
constexpr const char* kRelationBase = "RELATN";
// Folder + base name + suffix.
constexpr size_t kNameMax = 1024 + 64;

// Builds a path in a fixed buffer, for example folder + "ENTITY" + "T.NDX". No separator is added,
// so the folder has to end with its own. A temporary FileName lives until the end of the full
// expression: its text can go to an engine call in the same statement but must not be kept.
struct FileName {
  char text[kNameMax];
  FileName(const char* folder, const char* base, const char* suffix) {
    text[0] = '\0';
    bounded_append(text, sizeof(text), folder != nullptr ? folder : "");
    bounded_append(text, sizeof(text), base != nullptr ? base : "");
    bounded_append(text, sizeof(text), suffix);
  }
};

// Keeps an engine result as the global handle's engine code; true when it is 0.
bool engine_ok(int rc) {
  // Success stores 0 as well, so the code of an earlier failure does not make a later caller-found
  // error look like an engine failure.
  if (g_global != nullptr) g_global->engineCode = rc;
  return rc == 0;
}

// Reports error n and keeps the report's result as the engine code.
int32_t report(uint32_t n) {
  // The report reads the engine code that engine_ok left, so it has to run before that code is
  // replaced by the result.
  int32_t r = report_error_num(n);
  if (g_global != nullptr) g_global->engineCode = r;
  return r;
}

void set_global_result(int32_t result) {
  if (g_global != nullptr) g_global->IoResult = result;
}

// Without a settings record the options count as 0, which turns the log lines of the open and
// close off.
WORD io_log_options() { return g_settings != nullptr ? g_settings->ioLogOptions : 0; }

// The files one Open_dB3_Set call opened, to close them again on a failure.
class OpenedFiles {
 public:
  enum Kind { kRecord, kMemo, kIndex };
  void add(Kind kind, uint32_t handle) { files_[count_++] = {kind, handle}; }
  // Closes the newest file first. The results are not passed through engine_ok, so they do not
  // replace the engine code of the failure already reported.
  void close_all() {
    for (int i = count_ - 1; i >= 0; --i) {
      switch (files_[i].kind) {
        case kRecord: dBclose(files_[i].handle); break;
        case kMemo: dBmclose(files_[i].handle); break;
        case kIndex: dBiclose(files_[i].handle); break;
      }
    }
    count_ = 0;
  }

 private:
  struct Entry {
    Kind kind;
    uint32_t handle;
  };
  // Open_dB3_Set adds at most five files, because the relation index is opened last and no step
  // after it can fail. A seventh add would run past the array.
  Entry files_[6] = {};
  int count_ = 0;
};

// The entity and relationship code reads records into buffers of the layout
// (older layouts are narrower): a record file whose records are longer is
// refused as damaged, as the engine refuses a header it cannot read.
bool fits_layout(uint32_t file, size_t layoutLength) {
  int count = 0;
  // Field number 0 asks for the field count; the fields themselves are numbered from 1.
  if (dBgetf(file, 0, nullptr, nullptr, nullptr, nullptr, &count) != KVIO_OK) return false;
  size_t total = 0;
  for (int i = 1; i <= count; ++i) {
    int length = 0;
    if (dBgetf(file, i, nullptr, nullptr, &length, nullptr, nullptr) != KVIO_OK) return false;
    total += static_cast<size_t>(length);
  }
  // With a layout of 300 bytes, records of 280 or 300 bytes pass and records of 301 are refused.
  if (total <= layoutLength) return true;
  // The engine calls succeeded, so there is no engine error to report yet. One is put together
  // from operation and cause, and the engine code is set to KVIO_FAILED so that report_error_num
  // treats this as an engine failure.
  Setdbcerr(KVIO_OP_OPEN + KVIO_CAUSE_BAD_HEADER);
  if (g_global != nullptr) g_global->engineCode = KVIO_FAILED;
  return false;
}

// The GUID index is closed beside the file set; in SQL mode there is none.
void close_guid_index(EncyclopediaHandle* h) {
  if (h->sqlSwitch != 0 || h->hGuidNdx == 0) return;
  // The handle is cleared only after a successful close; after a failed one it stays set and the
  // failure is reported.
  if (engine_ok(dBiclose(h->hGuidNdx)))
    h->hGuidNdx = 0;
  else
    report(2590);
}

}  // namespace
}  // namespace kvdbio

using kvdbio::g_global;
using kvdbio::g_settings;

extern "C" {

// Creates the files one by one and stops at the first failure, which is reported under its own
// number and gives -2. Files created before the failure stay on disk. With dataFiles 0 only the
// three index files are created and the record and memo files are not touched.
int32_t KV_STDCALL Create_dB3_Set(const char* folder, const char* entityBase,
                                  const char* relationBase, uint32_t, uint32_t dataFiles,
                                  uint16_t IOId) {
  using kvdbio::FileName;
  if (g_global != nullptr) g_global->IOId = IOId;
  auto fail = [](uint32_t n) {
    kvdbio::report(n);
    kvdbio::set_global_result(-2);
    return -2;
  };
  if (dataFiles) {
    if (!kvdbio::engine_ok(dBcreat(FileName(folder, entityBase, ".DBF").text,
                                   kvdbio::kEntityFieldCount, kvdbio::kEntityFields)))
      return fail(1000);
    if (!kvdbio::engine_ok(dBmcreat(FileName(folder, entityBase, ".DBT").text))) return fail(1010);
  }
  // With the base ENTITY this is ENTITYT.NDX, the last of the three names Open_dB3_Set tries.
  if (!kvdbio::engine_ok(dBicreat(FileName(folder, entityBase, "T.NDX").text,
                                  kvdbio::kEntityNameKeyExpr, kvdbio::kEntityNameKeyLength, 'C')))
    return fail(1020);
  if (!kvdbio::engine_ok(dBicreat(FileName(folder, entityBase, "I.NDX").text,
                                  kvdbio::kEntityIdKeyExpr, kvdbio::kEntityIdKeyLength, 'C')))
    return fail(1030);
  if (dataFiles) {
    if (!kvdbio::engine_ok(dBcreat(FileName(folder, relationBase, ".DBF").text,
                                   kvdbio::kRelatnFieldCount, kvdbio::kRelatnFields)))
      return fail(1040);
  }
  if (!kvdbio::engine_ok(dBicreat(FileName(folder, relationBase, "I.NDX").text,
                                  kvdbio::kRelatnKeyExpr, kvdbio::kRelatnKeyLength, 'C')))
    return fail(1050);
  kvdbio::set_global_result(0);
  return 0;
}

int32_t KV_STDCALL Create_dB3_Databases(const char* folder, uint32_t a, uint32_t, uint16_t IOId) {
  int32_t result =
      Create_dB3_Set(folder, kvdbio::kEntityBase, kvdbio::kRelationBase, a, 1, IOId);
  if (result == 0 && kvdbio::g_networkMode != 0) {
    // The lock file is made only once the file set exists. If that fails the result is -2,
    // although the set itself stays.
    if (!bCreateLockFile(folder)) result = -2;
  }
  kvdbio::set_global_result(result);
  return result;
}

// Opens the files in turn and hands their engine handles back through the pointers. It is all or
// nothing: when a step fails, the files opened before it are closed again. With dataFiles 0 only
// the indexes are opened, entityDbt becomes 0 and the two record file handles keep the values they
// came with.
int32_t KV_STDCALL Open_dB3_Set(const char* path, const char* entityBase, const char* relationBase,
                                uint32_t* entityDbf, uint32_t* entityDbt, uint32_t* nameIndex,
                                uint32_t* entityIdIndex, uint32_t* relationDbf,
                                uint32_t* relationIndex, uint32_t* keyHasClass, char* keyExpression,
                                uint32_t dataFiles, uint16_t IOId) {
  using kvdbio::FileName;
  using kvdbio::OpenedFiles;
  // Every output pointer is required, even with dataFiles 0, where some are not written.
  if (entityDbf == nullptr || entityDbt == nullptr || nameIndex == nullptr ||
      entityIdIndex == nullptr || relationDbf == nullptr || relationIndex == nullptr ||
      keyHasClass == nullptr || keyExpression == nullptr) {
    kvdbio::set_global_result(-2);
    return -2;
  }
  // The options are fetched anew at each open and kept in the settings, where the close and the
  // GUID lookup read them.
  if (g_settings != nullptr) g_settings->ioLogOptions = wGetIOLogValue();
  if (kvdbio::io_log_options() != 0) IOLogFormatted("Open_dB3_Set (%u)", static_cast<unsigned>(IOId));
  // The counters, the tick and the call count start again here because Close_dB3_Set logs them for
  // the span since this open.
  vInitialIOCounts();
  kvdbio::g_setOpenTick = GetTickCount();
  kvdbio::g_ioCallCount = 0;
  if (g_global != nullptr) g_global->IOId = IOId;

  OpenedFiles opened;
  // The report's result is set as the engine's error before the files are closed and read back
  // afterwards as the return value. The report has to come first, while the engine code still
  // belongs to the failed step.
  auto fail = [&opened](uint32_t n) {
    int32_t r = kvdbio::report(n);
    Setdbcerr(r);
    opened.close_all();
    int32_t result = iGetdbcerr();
    kvdbio::set_global_result(result);
    return result;
  };

  if (dataFiles) {
    bool opened_dbf = kvdbio::engine_ok(dBopen(FileName(path, entityBase, ".DBF").text, entityDbf));
    if (opened_dbf && !kvdbio::fits_layout(*entityDbf, sizeof(EntityFileRecord))) {
      // This file is not yet in the opened list, so it is closed by hand. It is the first one, so
      // the return below has nothing else to undo.
      dBclose(*entityDbf);
      opened_dbf = false;
    }
    if (!opened_dbf) {
      kvdbio::report(1060);
      kvdbio::set_global_result(-2);
      return -2;
    }
    opened.add(OpenedFiles::kRecord, *entityDbf);
    if (!kvdbio::engine_ok(dBmopen(FileName(path, entityBase, ".DBT").text, entityDbt)))
      return fail(1070);
    opened.add(OpenedFiles::kMemo, *entityDbt);
  } else {
    *entityDbt = 0;
  }

  // Older encyclopedias carry ENTITYN (name alone) or ENTITYC instead of ENTITYT.
  static const char* const kNameSuffixes[] = {"N.NDX", "C.NDX", "T.NDX"};
  // The first name that opens wins, in the order N, C, T, and keyHasClass becomes 0 for N and 1
  // for the other two. A miss is not reported, since engine_ok overwrites its code at the next
  // try. Only when all three fail is 1080 reported, with the engine code of the last try.
  bool named = false;
  for (int i = 0; i < 3 && !named; ++i) {
    if (kvdbio::engine_ok(dBiopen(FileName(path, entityBase, kNameSuffixes[i]).text, nameIndex))) {
      named = true;
      *keyHasClass = i == 0 ? 0 : 1;
    }
  }
  if (!named) return fail(1080);
  opened.add(OpenedFiles::kIndex, *nameIndex);

  // The engine fills a buffer of its own maximum length. The caller's keyExpression then gets at
  // most kKeyExpressionMax characters and needs room for one more.
  char expression[KVIO_MAX_KEY_EXPR + 1] = "";
  if (!kvdbio::engine_ok(dBkexpr(*nameIndex, expression, nullptr, nullptr, nullptr)))
    return fail(1081);
  kvdbio::bounded_copy(keyExpression, kKeyExpressionMax + 1, expression, sizeof(expression));

  if (!kvdbio::engine_ok(dBiopen(FileName(path, entityBase, "I.NDX").text, entityIdIndex)))
    return fail(1090);
  opened.add(OpenedFiles::kIndex, *entityIdIndex);
  if (dataFiles) {
    if (!kvdbio::engine_ok(dBopen(FileName(path, relationBase, ".DBF").text, relationDbf)))
      return fail(1100);
    // Added before the layout check, so that a refusal there closes this file too.
    opened.add(OpenedFiles::kRecord, *relationDbf);
    if (!kvdbio::fits_layout(*relationDbf, sizeof(RelatnFileRecord))) return fail(1100);
  }
  if (!kvdbio::engine_ok(dBiopen(FileName(path, relationBase, "I.NDX").text, relationIndex)))
    return fail(1110);
  kvdbio::set_global_result(0);
  return 0;
}

// Opens in the mode given by the handle's sqlSwitch and keeps the result in the handle. It does
// not look at openCount; the counting is done by Open_dB3_Databases_E.
int32_t KV_STDCALL Open_dB3_Encyclopedia(const char* path, const char* entityBase,
                                         const char* relationBase, EncyclopediaHandle* h,
                                         uint32_t dataFiles, uint16_t IOId) {
  if (h == nullptr) {
    kvdbio::set_global_result(-2);
    return -2;
  }
  int32_t result;
  if (h->sqlSwitch != 0) {
    result = Open_ADO_Encyclopedia(path, entityBase, relationBase, h, dataFiles, IOId);
  } else {
    // This tick serves twice: for the opening time added below, and in Close_dB3_Encyclopedia for
    // the whole time the set was open.
    h->startTick = GetTickCount();
    // The handle's fields are packed: the engine fills aligned copies.
    uint32_t f[6] = {h->hEntityDbf, h->hEntityDbt, h->hEntityNameNdx,
                     h->hEntityIdNdx, h->hRelatnDbf, h->hRelatnNdx};
    uint32_t keyHasClass = h->bKeyHasClass;
    result = Open_dB3_Set(path, entityBase, relationBase, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5],
                          &keyHasClass, h->lpKeyExpression, dataFiles, IOId);
    // Copied back whatever the result. After a failure these can be handles that are closed again,
    // but Open_dB3_Databases_E then takes its level back, so Close_dB3_Databases_E does not use
    // them.
    h->hEntityDbf = f[0];
    h->hEntityDbt = f[1];
    h->hEntityNameNdx = f[2];
    h->hEntityIdNdx = f[3];
    h->hRelatnDbf = f[4];
    h->hRelatnNdx = f[5];
    h->bKeyHasClass = keyHasClass;
    h->perfMsOpening += dwMilliDiffClockTick(h->startTick, GetTickCount());
  }
  // A new file set starts without a GUID index; OpenGUIDIndex opens it when asked and takes 0 as
  // not open.
  h->hGuidNdx = 0;
  h->IoResult = result;
  return result;
}

// Counts nested opens on the handle. The first call opens the files and allocates the memo buffer;
// a second one raises openCount to 2, ignores its path and returns 0. Each successful call needs
// its own Close_dB3_Databases_E.
int32_t KV_STDCALL Open_dB3_Databases_E(const char* path, EncyclopediaHandle* h, int32_t lockValue,
                                        int32_t openId, uint16_t IOId) {
  if (g_global != nullptr) g_global->IOId = IOId;
  if (h == nullptr) return -2;
  // A missing lock is only reported and the open goes on. File mode outside a network is not
  // checked.
  if ((h->sqlSwitch != 0 || kvdbio::g_networkMode != 0) && h->lockNesting < 1) {
    char text[256];
    std::snprintf(text, sizeof(text),
                  "The database is being opened and the encyclopedia has not been locked. Lock - "
                  "%d, OpenId - %d, IOId - %d.",
                  static_cast<int>(lockValue), static_cast<int>(openId), static_cast<int>(IOId));
    QAMessageOrErrorLog(text);
  }
  int32_t result = 0;
  if (++h->openCount == 1) {
    // The handle given decides the mode, whatever the global handle is.
    const char* openPath = path;
    if (h->sqlSwitch == 0) {
      // An empty path opens the handle's own encyclopedia.
      std::string folder = kvdbio::EncyFolderForm(path);
      // A usable path becomes the handle's encyPath. An empty path falls back on the encyPath
      // already there. A path that yields no folder, or an empty path with no encyPath to fall
      // back on, gives -2.
      if (!folder.empty())
        kvdbio::bounded_copy(h->encyPath, sizeof(h->encyPath), folder.c_str(),
                             sizeof(h->encyPath) - 1);
      else if ((path != nullptr && *path != '\0') || h->encyPath[0] == '\0')
        result = -2;
      // The set is opened from encyPath, which is also where guid_index_path looks for the GUID
      // index, so the two stay in one folder.
      openPath = h->encyPath;
    }
    if (result == 0)
      result = Open_dB3_Encyclopedia(openPath, kvdbio::kEntityBase, kvdbio::kRelationBase, h, 1,
                                     IOId);
    if (result != 0) {
      // Takes the level back, so that the next call tries the open again instead of counting on
      // top of files that are not open.
      --h->openCount;
    } else if (Alloc_dB3_Memo_E(h) != 0) {
      // The files are open and the count is 1 at this point, so this call undoes the whole open,
      // count included.
      Close_dB3_Databases_E(h, IOId);
      result = -1;
    }
  }
  h->IoResult = result;
  return result;
}

int32_t KV_STDCALL Open_dB3_Databases(const char* path, int32_t lockValue, int32_t openId,
                                      uint16_t IOId) {
  // A null global handle gives -2 here.
  int32_t result = Open_dB3_Databases_E(path, g_global, lockValue, openId, IOId);
  kvdbio::set_global_result(result);
  return result;
}

int32_t KV_STDCALL OpenCacheDatabase(const char* path, int32_t lockValue, int32_t openId,
                                     uint16_t IOId) {
  int32_t result = Open_dB3_Databases(path, lockValue, openId, IOId);
  kvdbio::set_global_result(result);
  return result;
}

// Closes the files and writes the I/O statistics. The result is 0 even when a close fails, since
// failures only go to the report. dataFiles has to match the value used at the open, or the record
// and memo files would be left open.
int32_t KV_STDCALL Close_dB3_Set(const char*, const char*, uint32_t entityDbf, uint32_t entityDbt,
                                 uint32_t nameIndex, uint32_t entityIdIndex, uint32_t relationDbf,
                                 uint32_t relationIndex, uint32_t dataFiles, uint16_t IOId) {
  // Taken before the closes, so the logged time runs from the opening to the start of the closing.
  DWORD tick = GetTickCount();
  if (g_global != nullptr) g_global->IOId = IOId;
  // A failing close is reported and the next one still runs.
  auto close = [](int (*op)(uint32_t), uint32_t handle, uint32_t n) {
    if (!kvdbio::engine_ok(op(handle))) kvdbio::report(n);
  };
  if (dataFiles) {
    close(dBclose, entityDbf, 1120);
    close(dBmclose, entityDbt, 1130);
  }
  close(dBiclose, entityIdIndex, 1140);
  close(dBiclose, nameIndex, 1150);
  if (dataFiles) close(dBclose, relationDbf, 1160);
  close(dBiclose, relationIndex, 1170);

  // Five counters each for the record, memo and index files, in that order: the third memo
  // counter, kind 1 and i 2, is c[7].
  uint32_t c[15] = {};
  vGetIOCounts(&c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7], &c[8], &c[9], &c[10],
               &c[11], &c[12], &c[13], &c[14]);
  WORD options = kvdbio::io_log_options();
  // Either of the two low option bits brings the counter lines; the closing line below appears
  // with any option set.
  if (options & 3u) {
    static const char* const kLines[3] = {"IO DBFCount %4lu, %6lu, %4lu, %6lu, %4lu",
                                          "IO DBTCount %4lu, %6lu, %4lu, %6lu, %4lu",
                                          "IO NDXCount %4lu, %6lu, %4lu, %6lu, %4lu"};
    unsigned long total[5] = {};
    for (int kind = 0; kind < 3; ++kind) {
      unsigned long v[5];
      for (int i = 0; i < 5; ++i) {
        v[i] = c[kind * 5 + i];
        total[i] += v[i];
      }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
      IOLogFormatted(kLines[kind], v[0], v[1], v[2], v[3], v[4]);
#pragma GCC diagnostic pop
    }
    IOLogFormatted("IO Totals   %4lu, %6lu, %4lu, %6lu, %4lu", total[0], total[1], total[2],
                   total[3], total[4]);
  }
  if (options != 0) {
    // The unsigned difference stays right when the tick count wraps around to 0 once in between.
    // 12345 ms is printed as 12.345.
    DWORD ms = tick - kvdbio::g_setOpenTick;
    IOLogFormatted("Close_dB3_Set (%u) %ld.%03ld Secs KV I/O Count %u", static_cast<unsigned>(IOId),
                   static_cast<long>(ms / 1000), static_cast<long>(ms % 1000),
                   static_cast<unsigned>(kvdbio::g_ioCallCount));
  }
  CloseIOLog();
  return 0;
}

int32_t KV_STDCALL Close_dB3_Encyclopedia(const char* entityBase, const char* relationBase,
                                          EncyclopediaHandle* h, uint32_t dataFiles,
                                          uint16_t IOId) {
  if (h == nullptr) return -2;
  int32_t result;
  if (h->sqlSwitch != 0) {
    result = Close_ADO_Encyclopedia(entityBase, relationBase, h, dataFiles, IOId);
  } else {
    result = Close_dB3_Set(entityBase, relationBase, h->hEntityDbf, h->hEntityDbt,
                           h->hEntityNameNdx, h->hEntityIdNdx, h->hRelatnDbf, h->hRelatnNdx,
                           dataFiles, IOId);
  }
  // Close_dB3_Set does not know the GUID index, so it is closed separately. A failure here is
  // reported but does not change the result.
  kvdbio::close_guid_index(h);
  if (h->sqlSwitch == 0) {
    h->perfMsOpen += dwMilliDiffClockTick(h->startTick, GetTickCount());
    ++h->perfCloses;
  }
  return result;
}

// Undoes one level of Open_dB3_Databases_E. With openCount 3 the first two calls only count down
// to 2 and 1, and the third closes the files and frees the memo buffer. A call at 0 returns 0 and
// leaves the count alone, so it cannot go negative.
int32_t KV_STDCALL Close_dB3_Databases_E(EncyclopediaHandle* h, uint16_t IOId) {
  if (g_global != nullptr) g_global->IOId = IOId;
  if (h == nullptr || h->openCount <= 0) return 0;
  if (h->openCount-- != 1) return 0;
  int32_t result = Close_dB3_Encyclopedia(kvdbio::kEntityBase, kvdbio::kRelationBase, h, 1, IOId);
  DeAlloc_dB3_Memo_E(h);
  if (h->changeNoted & 1u) {
    // The mark is cleared before the call, so one noted change leads to one adjustment, made after
    // the files are closed.
    h->changeNoted &= ~1u;
    DWORD value = IOId;
    KVUI_AdjustForNewObject(&value);
  }
  return result;
}

int32_t KV_STDCALL Close_dB3_Databases(uint16_t IOId) { return Close_dB3_Databases_E(g_global, IOId); }

// Closes whatever levels are still open when the handle is given up. Levels or locks left over are
// logged, and shown in a box unless the program runs quiet.
void KV_STDCALL KVDBIO_FinalCloseEncy(EncyclopediaHandle* h, uint16_t IOId) {
  if (h == nullptr) return;
  if (h->openCount != 0 || h->lockNesting != 0) {
    if (!KVRunQuiet())
      MessageBoxA(GetActiveWindow(), KVXResGetLocalStringPtr(5490), lpszProductName(),
                  MB_ICONEXCLAMATION);
    WriteAnyLog("kv", KVXResGetLocalStringPtr(5491));
  }
  // Each call takes one level off, so the loop ends. The inner levels return 0 without closing
  // anything; a nonzero result from the real close stops it.
  while (h->openCount > 0)
    if (Close_dB3_Databases_E(h, IOId) != 0) break;
  IMFFinalCloseEncy();
  if (h->sqlSwitch != 0) TotalClose_ADO_Databases(h, IOId);
}

// Gives the handle its memo buffer, zero-filled, and keeps one that is already there, so repeated
// calls do not leak. Failure is reported through OutofMemoryGlobal and gives -2.
int32_t KV_STDCALL Alloc_dB3_Memo_E(EncyclopediaHandle* h) {
  if (h == nullptr) return -2;
  if (h->memoBuffer == nullptr) {
    HGLOBAL block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, kMemoBufferSize);
    void* address = block != nullptr ? GlobalLock(block) : nullptr;
    if (address == nullptr) {
      if (block != nullptr) GlobalFree(block);
      OutofMemoryGlobal(3);
      h->IoResult = -2;
      return -2;
    }
    // Only the address is kept; DeAlloc_dB3_Memo_E finds the memory block from it again.
    h->memoBuffer = static_cast<char*>(address);
  }
  h->IoResult = 0;
  return 0;
}

int32_t KV_STDCALL Alloc_dB3_Memo(void) {
  if (g_global == nullptr) return -2;
  return Alloc_dB3_Memo_E(g_global);
}

int32_t KV_STDCALL DeAlloc_dB3_Memo_E(EncyclopediaHandle* h) {
  if (h == nullptr || h->memoBuffer == nullptr) return 0;
  HGLOBAL block = GlobalHandle(h->memoBuffer);
  if (block != nullptr) {
    GlobalUnlock(block);
    GlobalFree(block);
  }
  // Null makes a second release do nothing and lets the next allocation start afresh.
  h->memoBuffer = nullptr;
  return 0;
}

int32_t KV_STDCALL DeAlloc_dB3_Memo(void) { return DeAlloc_dB3_Memo_E(g_global); }

void KV_STDCALL ObtainClassAndIndexExpression(void) {}

}  // extern "C"
