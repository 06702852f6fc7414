// ErrorSite codes: the step in progress when a failure is reported. It is the
// first number of the fatal message, so a support call can name the step.
//
// Codes are kept as each caller has always reported them, and a few are
// shared by unrelated steps: 1 is the property read, the product-version
// query of the optimised schema and the workspace definition routines; 19 and
// 20 are the workspace tree and root-creation steps and also lie in the record
// store's range 6 to 45; 706 is both the history logging command and the
// release of the history document. Telling them apart needs the IOId that the
// message carries beside the code.
#pragma once
#include <cstdint>

namespace kvadoio::site {

constexpr int32_t kPropertyRead = 1;
constexpr int32_t kPropertyWrite = 2;
constexpr int32_t kTransactionBegin = 3;
constexpr int32_t kTransactionCommit = 4;
constexpr int32_t kTransactionRollback = 5;
constexpr int32_t kLogTableRow = 50;
constexpr int32_t kTableNames = 224;
constexpr int32_t kOracleLanguageSettings = 239;
// 270 to 273: the server process id of connections 1 to 4.
constexpr int32_t kServerProcessId1 = 270;
constexpr int32_t kSingleThreadRelease = 280;
constexpr int32_t kSingleThreadTake = 281;
constexpr int32_t kIdentityLockRelease = 290;
constexpr int32_t kIdentityLockTake = 291;
constexpr int32_t kReaderDeadlockPriority = 301;
constexpr int32_t kCriticalRegionRelease = 340;
constexpr int32_t kCriticalRegionTake = 341;
constexpr int32_t kAppLockSetUpMain = 342;
constexpr int32_t kAppLockRequestMain = 344;
constexpr int32_t kAppLockSetUpIdentity = 362;
constexpr int32_t kAppLockRequestIdentity = 364;
constexpr int32_t kReadUncommitted = 501;
constexpr int32_t kReadCommitted = 502;

// Steps of other subsystems named in their own code: 6 to 45, 110 to 130,
// 210 to 261, 300 to 334 and 410 to 414 the record store; 19, 20 and 225
// workspaces; 279 the server clock; 701 to 706 history; 799 the optimised schema.

}  // namespace kvadoio::site
