// Exported entry points of the record engine. This build does no work yet:
// every operation fails with the "not built" cause.
#include "kviolib/kviolib.h"

#include <atomic>

namespace {
std::atomic<int> g_last_error{0};
std::atomic<int> g_open_mode{KVIO_MODE_READ_WRITE};

int not_built(int op) {
  g_last_error = op + KVIO_CAUSE_NOT_BUILT;
  return KVIO_FAILED;
}
}  // namespace

extern "C" {
int dBcreat(const char*, int, const FieldDescriptor*) { return not_built(KVIO_OP_CREAT); }
int dBmcreat(const char*) { return not_built(KVIO_OP_MCREAT); }
int dBicreat(const char*, const char*, int, char) { return not_built(KVIO_OP_ICREAT); }
int dBopen(const char*, uint32_t*) { return not_built(KVIO_OP_OPEN); }
int dBmopen(const char*, uint32_t*) { return not_built(KVIO_OP_MOPEN); }
int dBiopen(const char*, uint32_t*) { return not_built(KVIO_OP_IOPEN); }
int dBclose(uint32_t) { return not_built(KVIO_OP_CLOSE); }
int dBmclose(uint32_t) { return not_built(KVIO_OP_MCLOSE); }
int dBiclose(uint32_t) { return not_built(KVIO_OP_ICLOSE); }
int dBkexpr(uint32_t, char*, int*, char*, int*) { return not_built(KVIO_OP_KEXPR); }
int dBsize(uint32_t, uint32_t*) { return not_built(KVIO_OP_SIZE); }
int dBgetr(uint32_t, uint32_t, char*, uint8_t*) { return not_built(KVIO_OP_GETR); }
int dBputr(uint32_t, uint32_t, const char*) { return not_built(KVIO_OP_PUTR); }
int dBupdr(uint32_t, uint32_t, const char*) { return not_built(KVIO_OP_UPDR); }
int dBdelete(uint32_t, uint32_t) { return not_built(KVIO_OP_DELETE); }
int dBgetf(uint32_t, int, char*, char*, int*, int*, int*) { return not_built(KVIO_OP_GETF); }
int dBtkey(uint32_t, const char*, uint32_t*) { return not_built(KVIO_OP_TKEY); }
int dBckey(uint32_t, char*, uint32_t*) { return not_built(KVIO_OP_CKEY); }
int dBnkey(uint32_t, char*, uint32_t*) { return not_built(KVIO_OP_NKEY); }
int dBakey(uint32_t, const char*, uint32_t) { return not_built(KVIO_OP_AKEY); }
int dBrmvkey(uint32_t, const char*, uint32_t) { return not_built(KVIO_OP_RMVKEY); }
int dBrewind(uint32_t) { return not_built(KVIO_OP_REWIND); }
int dBgetm(uint32_t, const char*, char*) { return not_built(KVIO_OP_GETM); }
int dBputm(uint32_t, const char*, char*) { return not_built(KVIO_OP_PUTM); }
void Setdbcerr(int code) { g_last_error = code; }
int iGetdbcerr(void) { return g_last_error; }
void SetOpenMode(int mode) { g_open_mode = mode; }
int iQueryOpenMode(void) { return g_open_mode; }
void vInitialIOCounts(void) {}
void vGetIOCounts(uint32_t* a, uint32_t* b, uint32_t* c, uint32_t* d, uint32_t* e, uint32_t* f,
                  uint32_t* g, uint32_t* h, uint32_t* i, uint32_t* j, uint32_t* k, uint32_t* l,
                  uint32_t* m, uint32_t* n, uint32_t* o) {
  for (uint32_t* p : {a, b, c, d, e, f, g, h, i, j, k, l, m, n, o})
    if (p) *p = 0;
}
}
