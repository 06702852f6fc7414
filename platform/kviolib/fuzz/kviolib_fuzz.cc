// Input: one byte choosing the file kind (record, memo, index), then the
// file's bytes. The file is opened and walked as the front library would:
// every record and field, memos by reference, the whole index and a few
// seeks, adds and removes. Any engine error is fine; a crash is not.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kviolib/kviolib.h"

namespace {

// Holds the process id, so fuzz processes running side by side don't overwrite each other's work
// files; each kind appends its own extension.
std::string g_path;

// Replaces whatever the path held. Failing to open aborts, since the walk would otherwise run on
// the bytes an earlier input left there.
void write_file(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

std::string read_file(const std::string& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

void walk_record_file(const std::string& path) {
  uint32_t f = 0;
  if (dBopen(path.c_str(), &f) != KVIO_OK) return;
  int count = 0;
  dBgetf(f, 0, nullptr, nullptr, nullptr, nullptr, &count);
  // Starts at 1 for the delete flag, which counts towards a record's length: the seed's fields
  // give 1 + 20 + 10 + 10 = 41.
  int record_length = 1;
  for (int i = 1; i <= count; ++i) {
    char name[11], type;
    int length = 0, decimals = 0;
    if (dBgetf(f, i, name, &type, &length, &decimals, nullptr) == KVIO_OK) record_length += length;
  }
  std::vector<char> buf(record_length + 1);
  uint32_t records = 0;
  dBsize(f, &records);
  // Goes one past the last record to try a read beyond the end. The cap matters because a damaged
  // file can claim billions of records; at 4294967295, records + 1 wraps to 0 and the loop doesn't
  // run.
  for (uint32_t r = 1; r <= records + 1 && r <= 500; ++r) {
    uint8_t status;
    if (dBgetr(f, r, buf.data(), &status) != KVIO_OK) break;
  }
  if (records > 0) {
    dBupdr(f, 1, buf.data());
    dBdelete(f, 1);
  }
  dBputr(f, records + 1, buf.data());
  dBclose(f);
}

void walk_memo_file(const std::string& path) {
  uint32_t m = 0;
  if (dBmopen(path.c_str(), &m) != KVIO_OK) return;
  std::vector<char> buf(KVIO_MEMO_BUFFER_SIZE);
  // Ten characters each, as in a memo field: right-aligned numbers, one out of alignment, and the
  // largest 32-bit block number, whose byte offset (times 512) no longer fits 32 bits.
  const char* refs[] = {"         1", "         2", "         3", "        10", "     1    ", "4294967295"};
  for (const char* ref : refs) dBgetm(m, ref, buf.data());
  char ref[10];
  std::memcpy(ref, "         1", 10);
  dBputm(m, "rewritten", ref);
  dBgetm(m, ref, buf.data());
  std::memcpy(ref, "         2", 10);
  // 700 characters and the two end marks take 702 bytes, so this memo needs two blocks where the
  // one above fits in one.
  dBputm(m, std::string(700, 'x').c_str(), ref);
  dBmclose(m);
}

void walk_index_file(const std::string& path) {
  uint32_t ix = 0;
  if (dBiopen(path.c_str(), &ix) != KVIO_OK) return;
  char expr[KVIO_MAX_KEY_EXPR + 1];
  int key_length = 0;
  dBkexpr(ix, expr, &key_length, nullptr, nullptr);
  std::vector<char> key(KVIO_MAX_KEY_LENGTH + 1);
  uint32_t number = 0;
  dBrewind(ix);
  std::vector<std::string> seen;
  // The cap ends the walk even if damaged links lead round in a circle.
  for (int i = 0; i < 5000 && dBnkey(ix, key.data(), &number) == KVIO_OK; ++i)
    if (seen.size() < 8) seen.push_back(key.data());
  for (const std::string& k : seen) {
    dBtkey(ix, k.c_str(), &number);
    dBckey(ix, key.data(), &number);
    dBnkey(ix, key.data(), &number);
  }
  // 7919 shares no factor with 1000, so the 40 keys are distinct and arrive out of order: 0, 919,
  // 838, 757 and so on.
  for (int i = 0; i < 40; ++i) dBakey(ix, std::to_string(i * 7919 % 1000).c_str(), 1 + i);
  for (const std::string& k : seen) dBrmvkey(ix, k.c_str(), 1);
  dBtkey(ix, "5", &number);
  dBrewind(ix);
  // Walks again because the adds and removes above may have rearranged the index.
  for (int i = 0; i < 5000 && dBnkey(ix, key.data(), &number) == KVIO_OK; ++i) {
  }
  dBiclose(ix);
}

// Seeds: sound files of each kind, made with the engine itself.
void write_seeds(const std::string& dir) {
  std::string base = dir + "/seed";
  FieldDescriptor fields[3] = {};
  std::strcpy(fields[0].name, "NAME");
  fields[0].type = 'C';
  fields[0].length = 20;
  std::strcpy(fields[1].name, "ID");
  fields[1].type = 'N';
  fields[1].length = 10;
  std::strcpy(fields[2].name, "NOTE");
  fields[2].type = 'M';
  fields[2].length = 10;
  std::string dbf = base + ".DBF", dbt = base + ".DBT", ndx = base + ".NDX";
  uint32_t f, m, ix;
  if (dBcreat(dbf.c_str(), 3, fields) || dBmcreat(dbt.c_str()) || dBicreat(ndx.c_str(), "NAME", 20, 'C')) return;
  dBopen(dbf.c_str(), &f);
  dBmopen(dbt.c_str(), &m);
  dBiopen(ndx.c_str(), &ix);
  // 101 is prime, so records 1 to 101 take each key from 0 to 100 once and records 102 to 120
  // repeat earlier ones (102 gets 37, like record 1), which puts duplicate keys in the seed. Memo
  // lengths run from 10 to 897, so some need a second block.
  for (uint32_t r = 1; r <= 120; ++r) {
    // Ten blanks mean no memo yet; the reference is then copied into the record, so dBputm has to
    // come before dBputr.
    char ref[11] = "          ";
    dBputm(m, std::string(r * 13 % 900, 'm').c_str(), ref);
    char rec[41];
    std::snprintf(rec, sizeof rec, "%-20u%10u%-10.10s", r * 37 % 101, r, ref);
    dBputr(f, r, rec);
    dBakey(ix, std::to_string(r * 37 % 101).c_str(), r);
  }
  dBclose(f);
  dBmclose(m);
  dBiclose(ix);
  const std::string files[] = {dbf, dbt, ndx};
  for (int kind = 0; kind < 3; ++kind) {
    // The leading byte is the kind that LLVMFuzzerTestOneInput takes off again.
    std::string bytes = std::string(1, static_cast<char>(kind)) + read_file(files[kind]);
    write_file(dir + "/seed-" + std::to_string(kind), reinterpret_cast<const uint8_t*>(bytes.data()),
               bytes.size());
    // The bare file lacks that byte, so left in the corpus its first content byte would be taken
    // for the kind.
    unlink(files[kind].c_str());
  }
}

void remove_work_files() {
  for (const char* ext : {".DBF", ".DBT", ".NDX"}) unlink((g_path + ext).c_str());
}

}  // namespace

// libFuzzer calls this before it reads the corpus, so seeds written here are picked up in the same
// run.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  g_path = "/tmp/kviolib-fuzz-" + std::to_string(getpid());
  std::atexit(remove_work_files);
  // An empty corpus folder given on the command line gets the seeds.
  for (int i = 1; i < *argc; ++i) {
    const char* arg = (*argv)[i];
    if (arg[0] == '-') continue;
    DIR* d = opendir(arg);
    if (!d) continue;
    bool empty = true;
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') empty = false;
    closedir(d);
    if (empty) write_seeds(arg);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  int kind = data[0] % 3;
  const char* ext[] = {".DBF", ".DBT", ".NDX"};
  std::string path = g_path + ext[kind];
  // Written afresh for each input, because the walks change the file they open.
  write_file(path, data + 1, size - 1);
  if (kind == 0) walk_record_file(path);
  if (kind == 1) walk_memo_file(path);
  if (kind == 2) walk_index_file(path);
  return 0;
}
