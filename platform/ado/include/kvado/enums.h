// The data-access layer's enumerations, with their numeric values.
#pragma once
#include <cstdint>

namespace kvado {

// Gives the object model and the providers one set of numbers to exchange: requests, columns and
// parameters carry these values, several of them in plain long fields. The enumerations are
// unscoped over long, so they convert to long implicitly, while a long needs a cast to come back.
// Some are single choices and others are bits joined with |, which decides whether a value may be
// tested with & or only with ==.
enum CursorTypeEnum : long {
  adOpenUnspecified = -1,
  adOpenForwardOnly = 0,
  adOpenKeyset = 1,
  adOpenDynamic = 2,
  adOpenStatic = 3,
};

enum LockTypeEnum : long {
  adLockUnspecified = -1,
  adLockReadOnly = 1,
  adLockPessimistic = 2,
  adLockOptimistic = 3,
  adLockBatchOptimistic = 4,
};

enum CursorLocationEnum : long {
  adUseNone = 1,
  adUseServer = 2,
  adUseClient = 3,
};

// Command types and execute options share one argument: options = type | flags.
enum CommandTypeEnum : long {
  adCmdUnspecified = -1,
  adCmdText = 0x1,
  adCmdTable = 0x2,
  adCmdStoredProc = 0x4,
  adCmdUnknown = 0x8,
  adCmdFile = 0x100,
  adCmdTableDirect = 0x200,
};

enum ExecuteOptionEnum : long {
  // As -1 has every bit set, joining it with anything gives -1 again and each flag test on it
  // succeeds; compare with -1 before testing flags.
  adOptionUnspecified = -1,
  adAsyncExecute = 0x10,
  adAsyncFetch = 0x20,
  adAsyncFetchNonBlocking = 0x40,
  adExecuteNoRecords = 0x80,
  adExecuteStream = 0x400,
};

// Options combine a command type with execute flags: adCmdText | adExecuteNoRecords.
constexpr long operator|(CommandTypeEnum a, ExecuteOptionEnum b) { return long(a) | long(b); }
// Overload resolution does not swap operands, so flag-first needs its own overload:
// adExecuteNoRecords | adCmdStoredProc is 0x80 | 0x4 = 132.
constexpr long operator|(ExecuteOptionEnum a, CommandTypeEnum b) { return long(a) | long(b); }

enum ConnectOptionEnum : long {
  adConnectUnspecified = -1,
  adAsyncConnect = 0x10,
};

// Separate bits, so open and executing together are 5; closed is 0 and can only be found with ==.
enum ObjectStateEnum : long {
  adStateClosed = 0,
  adStateOpen = 1,
  adStateConnecting = 2,
  adStateExecuting = 4,
  adStateFetching = 8,
};

enum IsolationLevelEnum : long {
  adXactUnspecified = -1,
  adXactChaos = 16,
  adXactReadUncommitted = 256,
  // Same value as adXactReadUncommitted, so one switch cannot have a case for both.
  adXactBrowse = 256,
  adXactCursorStability = 4096,
  adXactReadCommitted = 4096,
  adXactRepeatableRead = 65536,
  adXactSerializable = 1048576,
  adXactIsolated = 1048576,
};

enum DataTypeEnum : long {
  adEmpty = 0,
  adSmallInt = 2,
  adInteger = 3,
  adSingle = 4,
  adDouble = 5,
  adCurrency = 6,
  adDate = 7,
  adBSTR = 8,
  adIDispatch = 9,
  adError = 10,
  adBoolean = 11,
  adVariant = 12,
  adIUnknown = 13,
  adDecimal = 14,
  adTinyInt = 16,
  adUnsignedTinyInt = 17,
  adUnsignedSmallInt = 18,
  adUnsignedInt = 19,
  adBigInt = 20,
  adUnsignedBigInt = 21,
  adFileTime = 64,
  adGUID = 72,
  adBinary = 128,
  adChar = 129,
  adWChar = 130,
  adNumeric = 131,
  adUserDefined = 132,
  adDBDate = 133,
  adDBTime = 134,
  adDBTimeStamp = 135,
  adChapter = 136,
  adPropVariant = 138,
  adVarNumeric = 139,
  adVarChar = 200,
  adLongVarChar = 201,
  adVarWChar = 202,
  adLongVarWChar = 203,
  adVarBinary = 204,
  adLongVarBinary = 205,
};

enum ParameterDirectionEnum : long {
  adParamUnknown = 0,
  adParamInput = 1,
  adParamOutput = 2,
  // Equals adParamInput | adParamOutput, so & adParamOutput finds 2 and 3 but not the return
  // value, 4.
  adParamInputOutput = 3,
  adParamReturnValue = 4,
};

// Bits to combine: ColumnInfo's default, 0x4 | 0x20 | 0x40, is 0x64.
enum FieldAttributeEnum : long {
  adFldUnspecified = -1,
  adFldMayDefer = 0x2,
  adFldUpdatable = 0x4,
  adFldUnknownUpdatable = 0x8,
  adFldFixed = 0x10,
  adFldIsNullable = 0x20,
  adFldMayBeNull = 0x40,
  adFldLong = 0x80,
  adFldRowID = 0x100,
  adFldRowVersion = 0x200,
  adFldCacheDeferred = 0x1000,
  adFldKeyColumn = 0x8000,
};

enum EditModeEnum : long {
  adEditNone = 0,
  adEditInProgress = 1,
  adEditAdd = 2,
  adEditDelete = 4,
};

enum AffectEnum : long {
  adAffectCurrent = 1,
  adAffectGroup = 2,
  adAffectAll = 3,
};

enum SearchDirectionEnum : long {
  adSearchBackward = -1,
  adSearchForward = 1,
};

enum SchemaEnum : long {
  // Here -1 is a real choice, not a mark for an unspecified value.
  adSchemaProviderSpecific = -1,
  adSchemaCatalogs = 1,
  adSchemaColumns = 4,
  adSchemaCheckConstraints = 5,
  adSchemaIndexes = 12,
  adSchemaProcedures = 16,
  adSchemaTables = 20,
  adSchemaProviderTypes = 22,
  adSchemaForeignKeys = 27,
  adSchemaPrimaryKeys = 28,
};

// Errors that the layer itself raises (not the provider), as HRESULTs.
enum ErrorValueEnum : long {
  // The low 16 bits hold the decimal number: 0x0BB9 is 3001. The cast to int32_t keeps the value
  // negative (-2146825287) where long has 64 bits, so it still equals a 32-bit HRESULT.
  adErrInvalidArgument = static_cast<int32_t>(0x800A0BB9u),     // 3001
  adErrNoCurrentRecord = static_cast<int32_t>(0x800A0BCDu),     // 3021
  adErrIllegalOperation = static_cast<int32_t>(0x800A0C93u),    // 3219
  adErrFeatureNotAvailable = static_cast<int32_t>(0x800A0CB3u), // 3251
  adErrItemNotFound = static_cast<int32_t>(0x800A0CC1u),        // 3265
  adErrObjectInCollection = static_cast<int32_t>(0x800A0D27u),  // 3367
  adErrDataConversion = static_cast<int32_t>(0x800A0D5Du),      // 3421
  adErrObjectClosed = static_cast<int32_t>(0x800A0E78u),        // 3704
  adErrObjectOpen = static_cast<int32_t>(0x800A0E79u),          // 3705
  adErrProviderNotFound = static_cast<int32_t>(0x800A0E7Au),    // 3706
  adErrInvalidConnection = static_cast<int32_t>(0x800A0E7Du),   // 3709
};

}  // namespace kvado
