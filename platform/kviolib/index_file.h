// A single-key index (.NDX): a B+-tree of 512-byte pages (ndx_format.h).
//
// Invariants kept by the writer:
// - Keys are blank-padded to the key length; entries run in (key, record
//   number) order across the leaves, left to right.
// - Inner key i is an upper bound of child i and a lower bound of child i + 1
//   (equal keys may sit on both sides of it). Removing a key leaves the
//   bounds as they are; they stay true, only looser. Leaves may become empty.
// - A split moves the lower half of a full page to a new page, which is
//   written (and counted in the header) before any page points to it; then
//   the parent gets the new pointer, and only then is the old page cut down
//   to its upper half. An update cut short may leave an unused page or,
//   at worst, keys seen twice; never a pointer to a page that is not written.
// - The change counter in the header moves on every change. Pages are kept
//   in memory between calls only while the header (root, page count,
//   counter) is what it was; another process's change empties the cache.
//   The cache is bounded: past its limit the pages used least recently go,
//   at the start of a call (never while a call holds on to a page).
// - An index built from scratch (build(), then add() for every key, then
//   flush()) holds its keys in memory and writes its tree bottom-up from
//   the sorted keys: the leaves left to right, each level of inner pages
//   above them, the root last and the header after all pages, so that each
//   page is written once and the header never names a page not yet written.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "disk_file.h"

namespace kvio {

class IndexFile {
 public:
  static void create(const std::string& path, const char* expression, int key_length);
  static std::unique_ptr<IndexFile> open(const std::string& path, bool writable);

  int seek(const char* key, uint32_t* number);
  int current(char* key, uint32_t* number);
  int next(char* key, uint32_t* number);
  void add(const char* key, uint32_t number);
  int remove(const char* key, uint32_t number);
  void rewind();
  // The record number of the key `ahead` places after the current one, where
  // that key is on the current leaf as last read; 0 where not. A hint only:
  // no file is read, and another process may have changed the index since.
  uint32_t number_ahead(uint32_t ahead) const;
  // Starts a build from scratch; the index must hold no key.
  void build();
  // Writes a build out (nothing when none is under way).
  void flush();

  const std::string& expression() const { return expression_; }
  int key_length() const { return key_length_; }
  int keys_per_page() const { return leaf_capacity_; }
  bool close();

 private:
  struct Page {
    unsigned char bytes[512];
  };
  struct Entry {
    uint32_t left = 0;
    uint32_t number = 0;
    std::string key;
  };
  struct Node {
    bool leaf = true;
    std::vector<Entry> entries;
    uint32_t last = 0;  // inner pages: the child above the last key
  };
  using Path = std::vector<std::pair<uint32_t, uint32_t>>;  // (page, entry or child index)
  enum class State { Before, On, After };

  explicit IndexFile(std::unique_ptr<DiskFile> file) : file_(std::move(file)) {}
  void refresh();
  // What is on disk is no longer known: read it again next time.
  void forget();
  const Page& page(uint32_t number);
  uint32_t count_of(const Page& p) const;
  bool is_leaf(const Page& p) const;
  const unsigned char* entry(const Page& p, uint32_t i) const;
  uint32_t left_of(const Page& p, uint32_t i) const;
  uint32_t number_of(const Page& p, uint32_t i) const;
  const unsigned char* key_of(const Page& p, uint32_t i) const;

  void pad(const char* key, std::string* out) const;
  void lower_bound(const unsigned char* key, size_t length, Path* path);
  void leftmost(uint32_t from, Path* path);
  bool settle(Path* path);
  // Counts the leaves one walk enters since its descent from the root; a
  // sound tree has fewer than it has pages, so more means shared pages.
  void start_walk() { leaves_entered_ = 0; }
  void enter_leaf();
  bool step(Path* path);
  void position(const std::string& key, uint32_t number, bool after, Path* path, bool* found);
  int on_path(char* key, uint32_t* number);
  int walk_on(char* key, uint32_t* number);
  bool ensure_path();

  Node load(uint32_t number);
  void store(const Path& path, size_t level, uint32_t number, Node node);
  void write_node(uint32_t number, const Node& node);
  uint32_t allocate();
  void write_header();
  void trim_cache();
  const Page& keep(uint32_t number, const Page& p);
  void write_built();

  std::unique_ptr<DiskFile> file_;
  std::string expression_;
  int key_length_ = 0;
  int entry_size_ = 0;
  int leaf_capacity_ = 0;
  int inner_capacity_ = 0;
  uint32_t root_ = 0, pages_ = 0, counter_ = 0;
  bool known_ = false;
  struct Cached {
    uint64_t used;  // first: on the cache line of the page's key count
    Page page;
  };
  // By page number; null where the page is not kept.
  std::vector<std::unique_ptr<Cached>> cache_;
  std::vector<std::unique_ptr<Cached>> spare_;
  size_t cached_ = 0;
  uint64_t use_clock_ = 0;

  // A build under way: each key (key length bytes) and its record number.
  bool building_ = false;
  std::vector<unsigned char> built_;

  State state_ = State::Before;
  std::string current_key_;
  uint32_t current_number_ = 0;
  Path path_;
  bool path_valid_ = false;
  uint64_t leaves_entered_ = 0;
};

}  // namespace kvio
