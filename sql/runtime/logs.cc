/*
 * Writes log lines and log rows, and renders variant values as text. WriteIndentedIoLog sends a
 * line to the status callback, KVADOIO_SpecialLog appends one to a file named in the control
 * block, and ADO_WriteEncyLogEntry inserts a row over the identity connection. In these three,
 * passwords are masked before the text is cut to its greatest length. SpecialLogPath replaces a
 * path it does not accept with a file in the temporary folder.
 */
#include "runtime/logs.h"

#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <regex>

#include "dbcs.h"
#include "kvadoio/kvadoio.h"
#include "kvappcore/special_folders.h"
#include "kvappcore/strings.h"
#include "kvos/append.h"
#include "kvos/clock.h"
#include "kvos/error.h"
#include "runtime/connect_string.h"
#include "runtime/control_block_internal.h"
#include "runtime/error_path.h"
#include "runtime/error_sites.h"
#include "runtime/retry.h"
#include "runtime/sql_text.h"
#include "schema/ddl_render.h"

namespace kvadoio {
namespace {

constexpr size_t kLineMax = 1023;          // a line and its terminator fill 1,024 bytes
constexpr uint32_t kSpecialLogWaitMs = 250;
constexpr size_t kLogMessageMax = 255;
constexpr unsigned kLogMessageSuffixText = 48735;
constexpr long kTextNoRecords = kvado::adCmdText | kvado::adExecuteNoRecords;

std::string Cut(std::string text, size_t max) {
  if (text.size() > max) {
    std::string out(max + 1, '\0');
    lpDBCSStrNCpyTerm(out.data(), text.c_str(), max);
    text = out.c_str();
  }
  return text;
}

std::string Field(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

bool FolderExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool AcceptableLogPath(const std::string& path) {
  // The path must be absolute, name a file and hold no ".." component. Components are compared
  // whole, so /logs/a..b passes this test and /logs/../b does not.
  if (path.empty() || path[0] != '/' || path.back() == '/') return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  // For /logs/a.log the folder tested is /logs. For /a.log the last slash is at 0, and one
  // character is kept so that the root is tested and not an empty path.
  return FolderExists(path.substr(0, path.rfind('/') == 0 ? 1 : path.rfind('/')));
}

// The names of the variant types that have one.
const char* TypeName(unsigned vt) {
  switch (vt) {
    case 0: return "VT_EMPTY";
    case 1: return "VT_NULL";
    case 2: return "VT_I2";
    case 3: return "VT_I4";
    case 4: return "VT_R4";
    case 5: return "VT_R8";
    case 6: return "VT_CY";
    case 7: return "VT_DATE";
    case 8: return "VT_BSTR";
    case 9: return "VT_DISPATCH";
    case 10: return "VT_ERROR";
    case 12: return "VT_VARIANT";
    case 13: return "VT_UNKNOWN";
    case 16: return "VT_I1";
    case 18: return "VT_UI2";
    case 19: return "VT_UI4";
    case 20: return "VT_I8";
    case 21: return "VT_UI8";
    case 22: return "VT_INT";
    case 23: return "VT_UINT";
    case 24: return "VT_VOID";
    case 25: return "VT_HRESULT";
    case 26: return "VT_PTR";
    case 27: return "VT_SAFEARRAY";
    case 28: return "VT_CARRAY";
    case 29: return "VT_USERDEFINED";
    case 30: return "VT_LPSTR";
    case 31: return "VT_LPWSTR";
    case 64: return "VT_FILETIME";
    case 65: return "VT_BLOB";
    case 66: return "VT_STREAM";
    case 67: return "VT_STORAGE";
    case 68: return "VT_STREAMED_OBJECT";
    case 69: return "VT_STORED_OBJECT";
    case 70: return "VT_BLOB_OBJECT";
    case 71: return "VT_CF";
    case 72: return "VT_CLSID";
    default: return nullptr;
  }
}

// An automation date (days since 30 December 1899) as "%m %d %y".
std::string DateText(double date) {
  long long days = static_cast<long long>(date < 0 ? date - 1 : date);
  // 25569 is the day number of 1 January 1970. For 25570.75 the fraction is dropped, leaving
  // 25570, which is 86,400 seconds after that day began and gives "01 02 70". Formatting in UTC
  // keeps the local time zone from moving the day.
  time_t t = static_cast<time_t>((days - 25569) * 86400);
  struct tm tm {};
  gmtime_r(&t, &tm);
  char out[16];
  std::strftime(out, sizeof out, "%m %d %y", &tm);
  return out;
}

std::string ValueText(const kvado::Value& v, unsigned base) {
  switch (base) {
    case 0:
    case 1: return "NULL";
    case 2: return Sprintf("%hd", v.as_i2());
    case 3: return Sprintf("%d", v.as_i4());
    case 14: {
      DECIMAL d = v.as_decimal();
      int32_t low = static_cast<int32_t>(static_cast<uint32_t>(d.Lo64));
      return Sprintf("%d", (d.sign & DECIMAL_NEG) != 0 ? -low : low);
    }
    case 4:
    case 5: return Sprintf("%f", v.as_r8());
    // Currency is an integer scaled by 10,000: 12345 stands for 1.2345 and is shown as 1.23.
    case 6: return Sprintf("%.2f", static_cast<double>(v.cyVal) / 10000.0);
    case 7: return DateText(v.as_date());
    case 8: return v.as_string();
    case 17: return Sprintf("0x%02hX", static_cast<unsigned short>(v.bVal));
    default: {
      const char* name = TypeName(base);
      return name != nullptr ? name : "Fish";
    }
  }
}

}  // namespace

std::string MaskPasswords(const std::string& text) {
  // The key must start the text or follow a semicolon, whitespace or a quote. The value may be
  // quoted or braced, with the closing character doubled inside, or bare up to the next semicolon,
  // whitespace or quote. Group 1 keeps the key and the equals sign, so
  // Server=db;Pwd=abc;Database=x becomes Server=db;Pwd=***;Database=x. Being static, the pattern
  // is compiled once.
  static const std::regex kPassword(
      R"(((?:^|[;\s"'])(?:password|pwd)\s*=\s*)("(?:[^"]|"")*"|'(?:[^']|'')*'|\{(?:[^}]|\}\})*\}|[^;\s"']*))",
      std::regex::icase);
  return std::regex_replace(text, kPassword, "$1***");
}

void WriteIndentedIoLog(const ControlBlock* cb, const std::string& text, int32_t depth) {
  if (cb == nullptr || cb->statusCallback == nullptr) return;
  // Masked before the cut below, since a cut inside a quoted value would remove the closing quote
  // that the pattern looks for.
  std::string shown = MaskPasswords(text);
  // Depth 2 gives the number padded to three places, " > ", two tabs and the text; depth 0 or less
  // gives the text alone.
  std::string line = depth > 0 ? Sprintf("%3d > %s%s", depth, std::string(static_cast<size_t>(depth), '\t').c_str(),
                                         shown.c_str())
                               : shown;
  line = Cut(line, kLineMax);
  NotifyCallback(cb, kLevelTrace, line.c_str());
}

std::string SpecialLogPath(const ControlBlock* cb, const std::string& stored) {
  if (stored.empty() || AcceptableLogPath(stored)) return stored;
  char folder[260] = "";
  KVDUtils_SpecialFolderLocation(KV_FOLDER_TEMPORARY, folder, sizeof folder);
  size_t slash = stored.find_last_of('/');
  std::string name = slash == std::string::npos ? stored : stored.substr(slash + 1);
  // A path ending in a slash leaves an empty name and one ending in /.. leaves "..", neither of
  // which can name a file, so a fixed name takes over. A refused ../x/trace.log keeps trace.log.
  if (name.empty() || name == "..") name = "kvadoio.log";
  std::string used = std::string(folder) + name;
  WriteIndentedIoLog(cb, "Special log path refused, logging to " + used + " instead: " + stored);
  return used;
}

size_t CountDbcsCharacters(const char* text) {
  if (text == nullptr) return 0;
  if (!bDBCSActive()) return std::strlen(text);
  size_t n = 0;
  for (const char* p = text; *p != '\0'; p = lpDBCSCharNext(p)) ++n;
  return n;
}

std::string VariantToText(const kvado::Value& v) {
  unsigned vt = v.type();
  // The low 12 bits are the type, 0x2000 marks an array and 0x4000 a reference. So 0x2003 gives
  // "Array of VT_I4" and 0x4008 gives "Pointer to VT_BSTR"; the contents of such values are not
  // read.
  unsigned base = vt & 0x0FFFu;
  // Plain booleans are answered here, as ValueText has no case for type 11 and would fall to its
  // default.
  if (base == 11 && (vt & (0x2000u | 0x4000u)) == 0) return v.as_bool() ? "TRUE" : "FALSE";
  bool array = (vt & 0x2000u) != 0, reference = (vt & 0x4000u) != 0;
  if (!array && !reference) return ValueText(v, base);
  std::string text = array ? "Array of " : "";
  if (reference) text += "Pointer to ";
  if (const char* name = TypeName(base)) text += name;
  return text;
}

}  // namespace kvadoio

KV_EXTERN_C KV_API int32_t KV_STDCALL KVADOIO_SpecialLog(EncyclopediaHandle* h, uint32_t number,
                                                         const char* text) {
  try {
    if (h == nullptr) return 0;
    // Without a block, or with a store of another kind, there is nothing to log and the answer is
    // 0. A wrong number or an empty path gives -2 and leaves the failure count alone.
    ControlBlock* cb = h->controlBlock;
    if (cb == nullptr || (h->StoreType != kvadoio::kStoreSqlServer && h->StoreType != kvadoio::kStoreOracle))
      return 0;
    if (number != 1 && number != 2) return -2;
    std::string path = number == 1 ? kvadoio::Field(cb->LogTransFullFilePath, sizeof cb->LogTransFullFilePath)
                                   : kvadoio::Field(cb->LogCmdFullFilePath, sizeof cb->LogCmdFullFilePath);
    if (path.empty()) return -2;

    // Several processes append to one file; the whole-file lock is held only
    // for one line, and a writer that finds it taken tries again for a while.
    uint32_t start = GetTickCount();
    HFILE file = HFILE_ERROR;
    // The time limit is tested after an attempt, so at least one is made. A file that opened but
    // could not be locked is closed before the next try, which keeps handles from piling up.
    for (;;) {
      file = KvOpenForAppend(path.c_str(), TRUE);
      if (file != HFILE_ERROR) {
        if (LockFile(file, 0, 0, 0, 0)) break;
        _lclose(file);
        file = HFILE_ERROR;
      }
      if (kvadoio::TickDifference(GetTickCount(), start) >= kvadoio::kSpecialLogWaitMs) break;
      Sleep(1);
    }
    if (file == HFILE_ERROR) {
      ++cb->specialLogFailures;
      return -2;
    }
    time_t now = kvos::clock().now();
    struct tm local {};
    localtime_r(&now, &local);
    char stamp[128];
    std::strftime(stamp, sizeof stamp, "%c", &local);
    std::string user = kvadoio::Field(cb->userId, sizeof cb->userId);
    // The number in the line counts the failures since the last line that got through: after
    // three, the next line shows 3 and its success sets the count back to 0.
    std::string line = kvadoio::Cut(kvadoio::Sprintf("%s %7.7s %d %s\r\n", stamp, user.c_str(),
                                                     static_cast<int>(cb->specialLogFailures),
                                                     kvadoio::MaskPasswords(text != nullptr ? text : "").c_str()),
                                    kvadoio::kLineMax);
    UINT written = _lwrite(file, line.data(), static_cast<UINT>(line.size()));
    bool ok = written == line.size();
    UnlockFile(file, 0, 0, 0, 0);
    if (_lclose(file) == HFILE_ERROR) ok = false;
    if (!ok) {
      ++cb->specialLogFailures;
      return -2;
    }
    cb->specialLogFailures = 0;
    return 0;
  } catch (...) {
    return -2;
  }
}

KV_EXTERN_C KV_API int32_t KV_STDCALL ADO_WriteEncyLogEntry(EncyclopediaHandle* h, GlobalSettings* settings,
                                                            const char* table, const char* message,
                                                            uint32_t /*unused5*/) {
  try {
    if (h == nullptr) return 0;
    ControlBlock* cb = h->controlBlock;
    kvado::ConnectionPtr connection = kvadoio::ConnectionIn(cb, kvadoio::kIdentityConnection);
    if (cb == nullptr || connection == nullptr) return 0;
    // A row written while a row is being written is dropped.
    if (cb->logTableGuard != 0) return 1;
    cb->logTableGuard = 1;
    // The destructor clears the guard on every way out, by return or by exception. A guard left at
    // 1 would make later calls drop their rows.
    struct Guard {
      ControlBlock* cb;
      ~Guard() { cb->logTableGuard = 0; }
    } clear{cb};

    std::string name = table != nullptr ? table : "";
    // The name goes into the statement unquoted, so it has to pass IsPlainSchemaName. The first
    // dot is replaced beforehand: Log.Main is tested and used as Log_Main.
    if (char* dot = lpDBCSStrChr(name.data(), '.')) *dot = '_';
    if (!kvadoio::IsPlainSchemaName(name)) {
      kvadoio::WriteIndentedIoLog(cb, "Log table name refused: " + name);
      return 0;
    }
    int32_t result = 0;
    std::string statement;
    kvadoio::Guarded(cb, kvadoio::site::kLogTableRow, kvadoio::kIdentityConnection, [&] {
      std::string text = kvadoio::MaskPasswords(message != nullptr ? message : "");
      const char* suffix = KVXResGetLocalStringPtr(kvadoio::kLogMessageSuffixText);
      // Added before the cut, so a long message loses the suffix first: 250 characters with a
      // suffix of 10 and its brackets make 262, over the limit of 255.
      if (suffix != nullptr && *suffix != '\0') text += std::string("(") + suffix + ")";
      text = kvadoio::Cut(text, kvadoio::kLogMessageMax);
      std::string user = settings != nullptr ? kvadoio::Field(settings->userName, sizeof settings->userName) : "";
      std::string title = settings != nullptr ? kvadoio::Field(settings->appTitle, sizeof settings->appTitle) : "";
      time_t now = kvos::clock().now() + cb->serverClockOffset;
      struct tm local {};
      localtime_r(&now, &local);
      char date[32];
      std::strftime(date, sizeof date, "%Y/%m/%d %H:%M:%S", &local);
      bool oracle = cb->ServerKind == kvadoio::kServerOracle;
      // DATE is a reserved word in Oracle, hence the other column name there. Both servers get the
      // same date text and parse it with their own function.
      statement = "Insert Into " + name + " (Message, UserId, Version" + (oracle ? ", KVDate" : ", Date") +
                  ") Values (" + kvadoio::UnicodeLiteral(text) + ", " + kvadoio::UnicodeLiteral(user) + ", " +
                  kvadoio::UnicodeLiteral(title) +
                  (oracle ? ", TO_DATE(" + kvadoio::UnicodeLiteral(date) + ", 'YYYY/MM/DD HH24:MI:SS')"
                          : ", CONVERT(datetime, " + kvadoio::UnicodeLiteral(date) + ", 120)") +
                  ")";
    });
    if (statement.empty()) return 0;
    // Run outside Guarded, where a COM error would end the process; here a refused insert gives 0.
    try {
      connection->Execute(statement, nullptr, kvadoio::kTextNoRecords);
      result = 1;
    } catch (const kvcom::ComError&) {
      // A refused row is lost; logging never stops the work it logs.
      result = 0;
    }
    return result;
  } catch (...) {
    return 0;
  }
}
