// The record engine: dBASE III+ record files (.DBF), memo files (.DBT) and
// single-key indexes (.NDX), each reached through a u32 handle (0 is never a
// handle). doc/file-formats.md describes the bytes on disk.
//
// Results of every operation:
//   KVIO_OK (0)             done
//   KVIO_FAILED (1)         failed; iGetdbcerr() tells why: KVIO_OP_* + KVIO_CAUSE_*, or a KVIO_E_*
//   KVIO_PAST_END (3)       dBgetr: record number past the last record
//   KVIO_NOT_FOUND (7)      dBtkey: the index is empty; dBrmvkey: no such key;
//                           dBckey: no current key (after dBrewind or a miss)
//   KVIO_NEXT_GREATER (8)   dBtkey: positioned on the first key after the one sought
//   KVIO_END_OF_INDEX (9)   dBtkey: no key at or after the one sought;
//                           dBnkey: no key after the current one
// A nonzero result also becomes the last error code (iGetdbcerr): the status
// results 3, 7, 8 and 9 as themselves, KVIO_FAILED as its detail code. A
// successful call leaves the last error code as it was.
//
// Keys are character keys, stored blank-padded to the index's key length and
// kept in byte order, equal keys by ascending record number. dBtkey compares
// over the length of the key given, so a shorter key seeks a prefix: 0 when
// the key found begins with it, 8 when the first key at or after it does not.
//
// Several processes may share the files; writers must be serialised by the
// caller (the encyclopedia lock). Nothing another process can change is kept
// across calls without being checked against the file first.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
// One field of a record file, as given to dBcreat (14 bytes).
typedef struct FieldDescriptor {
  char name[11];    // zero-terminated, at most 10 characters
  char type;        // 'C', 'N', 'L', 'D' or 'M'
  uint8_t length;   // field width in bytes (M: 10)
  uint8_t decimals; // always 0 here
} FieldDescriptor;
#pragma pack(pop)
#ifdef __cplusplus
static_assert(sizeof(FieldDescriptor) == 14, "FieldDescriptor is 14 bytes");
#endif

enum {
  KVIO_OK = 0,
  KVIO_FAILED = 1,
  KVIO_PAST_END = 3,
  KVIO_NOT_FOUND = 7,
  KVIO_NEXT_GREATER = 8,
  KVIO_END_OF_INDEX = 9,
};

// Open modes (SetOpenMode): files opened afterwards are read only, or read
// and write. Creating a file needs the read-and-write mode.
enum {
  KVIO_MODE_READ_ONLY = 0x40,
  KVIO_MODE_READ_WRITE = 0x42,
};

enum {
  KVIO_MEMO_BUFFER_SIZE = 32766,  // dBgetm's buffer: at most 32,765 characters and a zero
  KVIO_MEMO_REF_LENGTH = 10,      // a memo block reference: block number, right-aligned, blank-padded
  KVIO_MAX_KEY_LENGTH = 100,      // longest index key
  KVIO_MAX_KEY_EXPR = 100,        // longest key expression text (dBkexpr's buffer: this + 1)
  KVIO_MAX_FIELDS = 128,          // most fields in one record file
  KVIO_MAX_RECORD_LENGTH = 4000,  // longest record, delete flag included
};

// Detail codes (iGetdbcerr after KVIO_FAILED): the hundreds name the
// operation (KVIO_OP_*), the rest the cause (KVIO_CAUSE_*); out of memory has
// fixed numbers of its own (KVIO_E_*_NO_MEMORY) in the operations that list one.
enum {
  KVIO_OP_CREAT = 1200, KVIO_OP_MCREAT = 1300, KVIO_OP_ICREAT = 1400,
  KVIO_OP_OPEN = 1600, KVIO_OP_CLOSE = 1700,
  KVIO_OP_IOPEN = 2500, KVIO_OP_ICLOSE = 2600, KVIO_OP_MOPEN = 2700, KVIO_OP_MCLOSE = 2800,
  KVIO_OP_SIZE = 3200, KVIO_OP_GETR = 3300, KVIO_OP_PUTR = 3400, KVIO_OP_UPDR = 3500,
  KVIO_OP_DELETE = 3600, KVIO_OP_GETF = 3700,
  KVIO_OP_GETM = 4300, KVIO_OP_PUTM = 4400,
  KVIO_OP_TKEY = 5500, KVIO_OP_CKEY = 5600, KVIO_OP_NKEY = 5700, KVIO_OP_AKEY = 5800,
  KVIO_OP_RMVKEY = 5900, KVIO_OP_REWIND = 6000, KVIO_OP_KEXPR = 6100,
  KVIO_OP_BUILD = 6200, KVIO_OP_FLUSH = 6300,
  // Causes (one enumeration with the operations, so that op + cause is plain arithmetic).
  KVIO_CAUSE_NO_MEMORY = 48,      // out of memory in an operation without a number of its own below
  KVIO_CAUSE_NOT_BUILT = 49,      // the engine in this build does no work
  KVIO_CAUSE_BAD_HANDLE = 50,     // not an open handle of that file kind
  KVIO_CAUSE_BAD_ARGUMENT = 51,   // null pointer, bad field table, bad number, bad key length
  KVIO_CAUSE_OPEN_FAILED = 52,    // the file could not be opened or created
  KVIO_CAUSE_READ_FAILED = 53,    // I/O error
  KVIO_CAUSE_WRITE_FAILED = 54,   // I/O error or short write
  KVIO_CAUSE_READ_ONLY = 55,      // a write on a file opened read only
  KVIO_CAUSE_BAD_HEADER = 56,     // damaged or unknown header or field table
  KVIO_CAUSE_BAD_COUNT = 57,      // record count reaches past the end of the file
  KVIO_CAUSE_BAD_PAGE = 58,       // index page outside the file, with a bad entry count, or out of order
  KVIO_CAUSE_BAD_BLOCK = 59,      // memo block past the end, or memo without its end mark
  KVIO_CAUSE_BAD_KEY = 60,        // key longer than the index's key length
  KVIO_CAUSE_BAD_RECORD = 61,     // record number out of range for the write
  KVIO_CAUSE_UNSUPPORTED = 62,    // a kind of file this engine does not handle (numeric keys)
  KVIO_CAUSE_BAD_MEMO = 63,       // memo text too long to store, or holding the end mark 0x1A
  KVIO_CAUSE_CLOSE_FAILED = 64,
  KVIO_CAUSE_TOO_DEEP = 65,       // index tree deeper than any sound tree (a loop)
  KVIO_CAUSE_SHORT_FILE = 66,     // memo file shorter than the blocks its header hands out:
                                  // memos lost past its end fail, and so does every write
  KVIO_E_MEMO_TOO_LONG = 4305,    // dBgetm: the memo did not fit; the buffer holds its start
  // Out of memory, by operation.
  KVIO_E_CREAT_NO_MEMORY = 1210, KVIO_E_CREAT_NO_MEMORY_2 = 1220,
  KVIO_E_MCREAT_NO_MEMORY = 1303, KVIO_E_ICREAT_NO_MEMORY = 1403,
  KVIO_E_OPEN_NO_MEMORY = 1602, KVIO_E_OPEN_NO_MEMORY_2 = 1609,
  KVIO_E_IOPEN_NO_MEMORY = 2502, KVIO_E_MOPEN_NO_MEMORY = 2703,
  KVIO_E_GETR_NO_MEMORY = 3301, KVIO_E_PUTR_NO_MEMORY = 3401,
  KVIO_E_GETM_NO_MEMORY = 4303, KVIO_E_PUTM_NO_MEMORY = 4404, KVIO_E_PUTM_NO_MEMORY_2 = 4406,
};

// Files. Names are paths. A create replaces a file of that name (a new file,
// so that processes holding the old one open keep reading the old one).
int dBcreat(const char* name, int fieldCount, const FieldDescriptor* fields);
int dBmcreat(const char* name);
// keyType 'C' only; keyLength 1 to KVIO_MAX_KEY_LENGTH.
int dBicreat(const char* name, const char* keyExpression, int keyLength, char keyType);
int dBopen(const char* name, uint32_t* handle);
int dBmopen(const char* name, uint32_t* handle);
int dBiopen(const char* name, uint32_t* handle);
int dBclose(uint32_t handle);
int dBmclose(uint32_t handle);
int dBiclose(uint32_t handle);

// Index description: the expression text (a buffer of KVIO_MAX_KEY_EXPR + 1),
// key length, key type ('C') and the most keys a page holds. Null outs are skipped.
int dBkexpr(uint32_t index, char* keyExpression, int* keyLength, char* keyType, int* keysPerPage);

// Records are numbered from 1. Record buffers hold the record without its
// delete flag (record length - 1 bytes, no terminator).
int dBsize(uint32_t file, uint32_t* count);
// status: 0 live, 1 deleted (the record is returned either way).
int dBgetr(uint32_t file, uint32_t number, char* buffer, uint8_t* status);
// number 1 to count rewrites that record as live; count + 1 appends.
int dBputr(uint32_t file, uint32_t number, const char* buffer);
// Rewrites an existing record, keeping its delete flag.
int dBupdr(uint32_t file, uint32_t number, const char* buffer);
int dBdelete(uint32_t file, uint32_t number);
// Field fieldNumber (1 to the field count): name (11 bytes, zero-terminated),
// type letter, length, decimals; fieldCount gets the file's number of fields.
// Null outs are skipped; fieldNumber 0 only fills fieldCount.
int dBgetf(uint32_t file, int fieldNumber, char* name, char* type, int* length, int* decimals,
           int* fieldCount);

// Index walk. key (in) is zero-terminated, at most the key length; key (out)
// receives the key length in characters and a zero (key length + 1 bytes).
int dBtkey(uint32_t index, const char* key, uint32_t* number);
int dBckey(uint32_t index, char* key, uint32_t* number);
int dBnkey(uint32_t index, char* key, uint32_t* number);
// dBakey leaves the index on the added key; dBrmvkey on the key that followed
// the removed one (as a dBtkey of the removed key would). A dBnkey that meets
// damage fails and leaves the index past its end.
int dBakey(uint32_t index, const char* key, uint32_t number);
int dBrmvkey(uint32_t index, const char* key, uint32_t number);
int dBrewind(uint32_t index);
// A hint for a walk that reads each key's record of `file`: the processor
// starts fetching the records of the next keys on the index's current page.
// Reads nothing from disk and changes nothing; KVIO_OK unless a handle is bad.
int dBahead(uint32_t index, uint32_t file);

// Memos. reference: KVIO_MEMO_REF_LENGTH characters, not terminated; ten
// blanks mean no memo. dBgetm fills a zero-terminated text into a buffer of
// KVIO_MEMO_BUFFER_SIZE. dBputm rewrites the memo in place when reference
// names one and the new text fits in its blocks, else writes it to new blocks,
// and returns the reference it used.
int dBgetm(uint32_t memo, const char* reference, char* buffer);
int dBputm(uint32_t memo, const char* text, char* reference);

// Files built from scratch, which no other process reads until they are
// done: after dBbuild (any kind of handle) the file's writes are held in
// memory and go out in large writes, its header last, at dBflush or at its
// close (whose result then tells whether they got to the file). An index
// must hold no key at dBbuild; it collects the keys dBakey gives it and at
// the flush writes its tree from the sorted keys, each page once. A dBtkey,
// dBckey, dBnkey, dBrmvkey or dBrewind on it flushes it first. dBflush
// without a build does nothing.
int dBbuild(uint32_t handle);
int dBflush(uint32_t handle);

// Last error code (above).
void Setdbcerr(int code);
int iGetdbcerr(void);

// Open mode for the opens that follow (KVIO_MODE_*); the default is read and write.
void SetOpenMode(int mode);
int iQueryOpenMode(void);

// I/O counters, five per file kind, in this order for record files (.DBF),
// then memo files (.DBT), then index files (.NDX):
//   reads, bytes read, writes, bytes written, opens (and creates).
// Reads and writes are the engine's reads and writes of the files (a read
// copied from a mapping of the file counts as one); an index page or header
// served from the engine's checked cache is not counted as a read, and the
// writes of a file built from scratch count when they go out.
// Counters wrap at 2^32.
void vInitialIOCounts(void);
void vGetIOCounts(uint32_t* dbfReads, uint32_t* dbfBytesRead, uint32_t* dbfWrites,
                  uint32_t* dbfBytesWritten, uint32_t* dbfOpens,
                  uint32_t* dbtReads, uint32_t* dbtBytesRead, uint32_t* dbtWrites,
                  uint32_t* dbtBytesWritten, uint32_t* dbtOpens,
                  uint32_t* ndxReads, uint32_t* ndxBytesRead, uint32_t* ndxWrites,
                  uint32_t* ndxBytesWritten, uint32_t* ndxOpens);

#ifdef __cplusplus
}
#endif
