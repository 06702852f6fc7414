/*
 * Keeps a tree of fixed-size pages on disk, with keys and record numbers in the leaves, and
 * searches, walks, changes or bulk-builds it. Walks and changes call refresh() before they read
 * pages; it drops the cached pages once the header's root, page count or counter has moved. A
 * search yields a path of (page, entry) pairs from root to leaf, and the current key is saved
 * beside it so that the place can be found again without the path. Changes write their pages, then
 * the header with a raised counter. Between build() and flush(), add() only collects keys, from
 * which write_built() lays out the tree.
 */
#include "index_file.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "kviolib/kviolib.h"
#include "little_endian.h"
#include "ndx_format.h"

namespace kvio {
namespace {
// Pages kept per open index (32 MiB); past it the least recently used quarter goes.
constexpr size_t kCacheLimit = 65536;
size_t g_cache_limit = kCacheLimit;
// memcmp's order, eight bytes at a time: the in-page searches run on short keys.
int compare_keys(const unsigned char* a, const unsigned char* b, size_t length) {
  // A little-endian load puts the first byte lowest; after the swap it weighs most, so comparing
  // the numbers compares the bytes in order. memcpy is used because keys in a page need not be
  // aligned.
  for (; length >= 8; a += 8, b += 8, length -= 8) {
    uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
  }
  for (; length > 0; ++a, ++b, --length)
    if (*a != *b) return *a < *b ? -1 : 1;
  // Length 0 compares equal, which is how seek() with an empty key lands on the first entry.
  return 0;
}
}  // namespace

namespace testing {
// Values 1 to 3 also restore the usual limit. With 4, trim_cache() keeps 4 * 3 / 4 = 3 pages.
void set_index_cache_limit(size_t pages) { g_cache_limit = pages >= 4 ? pages : kCacheLimit; }
}  // namespace testing

void IndexFile::create(const std::string& path, const char* expression, int key_length) {
  if (expression == nullptr || key_length < 1 || key_length > KVIO_MAX_KEY_LENGTH)
    fail(KVIO_CAUSE_BAD_ARGUMENT);
  // Looking one character past the limit tells an expression of exactly KVIO_MAX_KEY_EXPR
  // characters from a longer one, without reading further.
  size_t expression_length = strnlen(expression, KVIO_MAX_KEY_EXPR + 1);
  if (expression_length == 0 || expression_length > KVIO_MAX_KEY_EXPR) fail(KVIO_CAUSE_BAD_ARGUMENT);
  unsigned char image[2 * ndx::kPageSize] = {};
  // Root 1 and page count 2: the count includes the header as page 0, so valid page numbers run
  // from 1 to the count less one.
  put_u32(image + ndx::kOffRoot, 1);
  put_u32(image + ndx::kOffPages, 2);
  put_u32(image + ndx::kOffCounter, 1);
  put_u16(image + ndx::kOffKeyLength, static_cast<uint16_t>(key_length));
  put_u16(image + ndx::kOffKeysPerPage, static_cast<uint16_t>(ndx::leaf_capacity(key_length)));
  put_u16(image + ndx::kOffKeyType, 0);
  put_u16(image + ndx::kOffEntrySize, static_cast<uint16_t>(ndx::entry_size(key_length)));
  std::memcpy(image + ndx::kOffExpression, expression, expression_length);
  // Page 1, the root, is an empty leaf: all zero.
  auto file = DiskFile::create(path, Kind::Index);
  file->write(image, sizeof image, 0);
  if (!file->close()) fail(KVIO_CAUSE_WRITE_FAILED);
}

std::unique_ptr<IndexFile> IndexFile::open(const std::string& path, bool writable) {
  std::unique_ptr<IndexFile> ix(new IndexFile(DiskFile::open(path, Kind::Index, writable)));
  unsigned char head[ndx::kPageSize];
  ix->file_->read_exact(head, sizeof head, 0, KVIO_CAUSE_BAD_HEADER);
  int key_length = get_u16(head + ndx::kOffKeyLength);
  int entry_size = get_u16(head + ndx::kOffEntrySize);
  int per_page = get_u16(head + ndx::kOffKeysPerPage);
  if (key_length < 1 || key_length > KVIO_MAX_KEY_LENGTH) fail(KVIO_CAUSE_BAD_HEADER);
  if (get_u16(head + ndx::kOffKeyType) != 0) fail(KVIO_CAUSE_UNSUPPORTED);
  // An entry is a 4-byte left child, a 4-byte record number and the key, hence key length + 8 at
  // least; a larger stored size is accepted as padding.
  if (entry_size < key_length + 8 || entry_size > ndx::kPageSize - ndx::kPageHeader)
    fail(KVIO_CAUSE_BAD_HEADER);
  ix->key_length_ = key_length;
  ix->entry_size_ = entry_size;
  ix->leaf_capacity_ = (ndx::kPageSize - ndx::kPageHeader) / entry_size;
  // The header may lower the capacity but not raise it: a stored 0, or a number above what the
  // page has room for, is ignored.
  if (per_page > 0 && per_page < ix->leaf_capacity_) ix->leaf_capacity_ = per_page;
  // An inner page needs 4 more bytes, for the child to the right of its last key.
  ix->inner_capacity_ = (ndx::kPageSize - ndx::kPageHeader - 4) / entry_size;
  if (ix->inner_capacity_ > ix->leaf_capacity_) ix->inner_capacity_ = ix->leaf_capacity_;
  // store() needs room to split: an inner page of capacity 2 overflows at 3 keys, one going up and
  // one staying on each side. With capacity 1 the upper side would be left without a key.
  if (ix->leaf_capacity_ < 3 || ix->inner_capacity_ < 2) fail(KVIO_CAUSE_UNSUPPORTED);
  const char* text = reinterpret_cast<const char*>(head + ndx::kOffExpression);
  size_t text_length = strnlen(text, ndx::kExpressionRoom);
  // No zero within the field means the text has no end.
  if (text_length == static_cast<size_t>(ndx::kExpressionRoom)) fail(KVIO_CAUSE_BAD_HEADER);
  ix->expression_.assign(text, text_length);
  ix->refresh();
  return ix;
}

// Makes the next refresh() reload the header whatever it holds. state_ and the current key stay,
// so a walk can still resume by key.
void IndexFile::forget() {
  known_ = false;
  cache_.clear();
  cached_ = 0;
  path_valid_ = false;
}

void IndexFile::refresh() {
  const unsigned char* h = file_->header(12);
  uint32_t root = get_u32(h + ndx::kOffRoot);
  uint32_t pages = get_u32(h + ndx::kOffPages);
  uint32_t counter = get_u32(h + ndx::kOffCounter);
  if (known_ && root == root_ && pages == pages_ && counter == counter_) {
    // Trimming happens here and not in keep(), because callers hold references to cached pages
    // during an operation. The cache may therefore pass its limit until the next refresh(). Paths
    // hold page numbers, not pointers, and survive the trim.
    if (cached_ > g_cache_limit) trim_cache();
    return;
  }
  // Forgetting comes before the checks, so a header that fails them leaves known_ false and is
  // checked again by the next call.
  forget();
  if (pages < 2 || root < 1 || root >= pages) fail(KVIO_CAUSE_BAD_HEADER);
  if (static_cast<uint64_t>(pages) * ndx::kPageSize > file_->size()) fail(KVIO_CAUSE_BAD_HEADER);
  root_ = root;
  pages_ = pages;
  counter_ = counter;
  known_ = true;
}

uint32_t IndexFile::count_of(const Page& p) const { return get_u32(p.bytes); }
const unsigned char* IndexFile::entry(const Page& p, uint32_t i) const {
  return p.bytes + ndx::kPageHeader + static_cast<size_t>(i) * entry_size_;
}
uint32_t IndexFile::left_of(const Page& p, uint32_t i) const { return get_u32(entry(p, i)); }
uint32_t IndexFile::number_of(const Page& p, uint32_t i) const { return get_u32(entry(p, i) + 4); }
const unsigned char* IndexFile::key_of(const Page& p, uint32_t i) const { return entry(p, i) + 8; }
// A child pointer is never 0, as page 0 is the header, so a zero in the first entry marks a leaf.
// An all-zero page is thus an empty leaf.
bool IndexFile::is_leaf(const Page& p) const { return left_of(p, 0) == 0; }

void IndexFile::trim_cache() {
  std::vector<uint64_t> uses;
  uses.reserve(cached_);
  for (const auto& kept : cache_)
    if (kept) uses.push_back(kept->used);
  // The caller makes sure that more than g_cache_limit pages are cached, so drop is at least 1.
  // With the limit at 65536 and 65537 pages cached, 49152 stay and 16385 go.
  size_t drop = uses.size() - g_cache_limit * 3 / 4;
  std::nth_element(uses.begin(), uses.begin() + static_cast<std::ptrdiff_t>(drop - 1), uses.end());
  // Each use takes a fresh clock value, so the drop-th smallest one separates exactly the pages to
  // let go.
  uint64_t newest_dropped = uses[drop - 1];
  for (auto& kept : cache_) {
    if (kept && kept->used <= newest_dropped) {
      spare_.push_back(std::move(kept));
      --cached_;
    }
  }
}

// The reference stays good while the cache grows, since each cached page has its own allocation.
// It does not outlive a trim or forget().
const IndexFile::Page& IndexFile::page(uint32_t number) {
  if (number < 1 || number >= pages_) fail(KVIO_CAUSE_BAD_PAGE);
  if (number < cache_.size() && cache_[number]) {
    cache_[number]->used = ++use_clock_;
    return cache_[number]->page;
  }
  Page p;
  uint64_t at = static_cast<uint64_t>(number) * ndx::kPageSize;
  file_->read_exact(p.bytes, sizeof p.bytes, at, KVIO_CAUSE_BAD_PAGE);
  // Everything the walk will trust is checked once, here.
  uint32_t n = count_of(p);
  // An empty page, or a leaf entry without a record, may be the zeros a
  // mapping shows past the end of a file cut short: only its size tells.
  bool zeros = n == 0;
  if (is_leaf(p)) {
    if (n > static_cast<uint32_t>(leaf_capacity_)) fail(KVIO_CAUSE_BAD_PAGE);
    for (uint32_t i = 0; i < n && !zeros; ++i) zeros = number_of(p, i) == 0;
    // Keys are padded with blanks, so a zero in the last byte of the last key may mean that the
    // file ends inside this page, even where the record numbers look right.
    if (n > 0 && key_of(p, n - 1)[key_length_ - 1] == 0) zeros = true;
    if (zeros) file_->check_size(at + sizeof p.bytes, KVIO_CAUSE_BAD_PAGE);
  } else {
    if (zeros) file_->check_size(at + sizeof p.bytes, KVIO_CAUSE_BAD_PAGE);
    if (n > static_cast<uint32_t>(inner_capacity_)) fail(KVIO_CAUSE_BAD_PAGE);
    for (uint32_t i = 0; i <= n; ++i) {
      uint32_t child = left_of(p, i);
      // A page that is its own child is caught here; longer loops run into the kMaxDepth limit
      // during the descent. Since i runs to n inclusive, the child after the last key is checked
      // too.
      if (child < 1 || child >= pages_ || child == number) fail(KVIO_CAUSE_BAD_PAGE);
    }
  }
  return keep(number, p);
}

void IndexFile::pad(const char* key, std::string* out) const {
  size_t length = strnlen(key, key_length_ + 1);
  if (length > static_cast<size_t>(key_length_)) fail(KVIO_CAUSE_BAD_KEY);
  out->assign(key, length);
  out->resize(key_length_, ' ');
}

// A walk through a sound tree enters fewer leaves than there are pages, so reaching pages_ means
// that pages are shared or looped.
void IndexFile::enter_leaf() {
  if (++leaves_entered_ >= pages_) fail(KVIO_CAUSE_TOO_DEEP);
}

// length may be shorter than the index's key length, which makes this a prefix search. The leaf
// position left in the path may equal the leaf's entry count; callers use settle() to move from
// there to a real entry.
void IndexFile::lower_bound(const unsigned char* key, size_t length, Path* path) {
  start_walk();
  path->clear();
  uint32_t number = root_;
  while (true) {
    if (path->size() >= static_cast<size_t>(ndx::kMaxDepth)) fail(KVIO_CAUSE_TOO_DEEP);
    const Page& p = page(number);
    uint32_t n = count_of(p);
    // The first entry not below the key: a page's keys are in order.
    uint32_t i = 0, end = n;
    while (i < end) {
      uint32_t mid = i + (end - i) / 2;
      if (compare_keys(key_of(p, mid), key, length) < 0)
        i = mid + 1;
      else
        end = mid;
    }
    path->push_back({number, i});
    if (is_leaf(p)) return;
    // A key in an inner page is no smaller than any key under its left child, so the first key not
    // below the one sought leads to the right child. When i equals n, left_of() reads the child
    // after the last key.
    number = left_of(p, i);
  }
}

void IndexFile::leftmost(uint32_t from, Path* path) {
  uint32_t number = from;
  while (true) {
    if (path->size() >= static_cast<size_t>(ndx::kMaxDepth)) fail(KVIO_CAUSE_TOO_DEEP);
    const Page& p = page(number);
    path->push_back({number, 0});
    if (is_leaf(p)) return;
    number = left_of(p, 0);
  }
}

// Moves a path whose leaf position may be past its leaf's last entry on to
// the next entry there is; false (and an empty path) at the end.
bool IndexFile::settle(Path* path) {
  // Climbs to the nearest inner page that still has a child to the right, then goes down to that
  // child's first leaf. It repeats because remove() can leave leaves empty.
  while (true) {
    const Page& leaf = page(path->back().first);
    if (path->back().second < count_of(leaf)) return true;
    path->pop_back();
    while (true) {
      if (path->empty()) return false;
      const Page& inner = page(path->back().first);
      if (path->back().second < count_of(inner)) {
        ++path->back().second;
        break;
      }
      path->pop_back();
    }
    const Page& inner = page(path->back().first);
    enter_leaf();
    leftmost(left_of(inner, path->back().second), path);
  }
}

bool IndexFile::step(Path* path) {
  ++path->back().second;
  return settle(path);
}

// Positions on the first entry at or after (key, number), or after it.
void IndexFile::position(const std::string& key, uint32_t number, bool after, Path* path,
                         bool* found) {
  *found = false;
  // lower_bound() knows only keys, so record numbers are told apart by stepping through the equal
  // keys. With entries (A,3), (A,5), (B,1), seeking (A,4) stops on (A,5) with found false; seeking
  // (A,3) with after set also stops on (A,5), but with found true. Past the last entry the path
  // comes back empty.
  lower_bound(reinterpret_cast<const unsigned char*>(key.data()), key.size(), path);
  if (!settle(path)) return;
  while (true) {
    const Page& p = page(path->back().first);
    uint32_t i = path->back().second;
    int c = compare_keys(key_of(p, i), reinterpret_cast<const unsigned char*>(key.data()), key.size());
    if (c == 0) {
      uint32_t n = number_of(p, i);
      c = n < number ? -1 : (n > number ? 1 : 0);
    }
    if (c == 0) *found = true;
    if (c < 0 || (after && c == 0)) {
      if (!step(path)) return;
      continue;
    }
    return;
  }
}

// Makes the entry at the end of path_ the current one; path_ must already be settled on an
// existing entry. The key is copied out of the page, so it stays available when the page leaves
// the cache.
int IndexFile::on_path(char* key, uint32_t* number) {
  const Page& p = page(path_.back().first);
  uint32_t i = path_.back().second;
  current_key_.assign(reinterpret_cast<const char*>(key_of(p, i)), key_length_);
  current_number_ = number_of(p, i);
  state_ = State::On;
  path_valid_ = true;
  if (key != nullptr) {
    std::memcpy(key, current_key_.data(), key_length_);
    key[key_length_] = '\0';
  }
  if (number != nullptr) *number = current_number_;
  return KVIO_OK;
}

int IndexFile::seek(const char* key, uint32_t* number) {
  flush();
  refresh();
  size_t length = strnlen(key, key_length_ + 1);
  if (length > static_cast<size_t>(key_length_)) fail(KVIO_CAUSE_BAD_KEY);
  *number = 0;
  Path path;
  lower_bound(reinterpret_cast<const unsigned char*>(key), length, &path);
  if (!settle(&path)) {
    state_ = State::After;
    path_valid_ = false;
    // Nothing lies at or after the key. A second descent, from the leftmost leaf, tells an index
    // with only smaller keys from one with no keys; looking at the root alone would not do, as
    // removals leave empty leaves under it.
    Path first;
    start_walk();
    leftmost(root_, &first);
    return settle(&first) ? KVIO_END_OF_INDEX : KVIO_NOT_FOUND;
  }
  path_ = std::move(path);
  on_path(nullptr, number);
  // Only the characters given are compared: with "ABC" as the first key at or after it, "AB" gives
  // KVIO_OK and "ABA" gives KVIO_NEXT_GREATER.
  return std::memcmp(current_key_.data(), key, length) == 0 ? KVIO_OK : KVIO_NEXT_GREATER;
}

// Answers from the saved copy rather than from a page, so it still works after add() or a
// refresh() that dropped the path.
int IndexFile::current(char* key, uint32_t* number) {
  flush();
  refresh();
  if (state_ != State::On) return KVIO_NOT_FOUND;
  std::memcpy(key, current_key_.data(), key_length_);
  key[key_length_] = '\0';
  *number = current_number_;
  return KVIO_OK;
}

int IndexFile::next(char* key, uint32_t* number) {
  try {
    return walk_on(key, number);
  } catch (const Failure&) {
    // Damage ends the walk: the next call does not meet it again.
    state_ = State::After;
    path_valid_ = false;
    throw;
  }
}

int IndexFile::walk_on(char* key, uint32_t* number) {
  flush();
  refresh();
  if (state_ == State::After) return KVIO_END_OF_INDEX;
  Path path;
  bool on = false;
  if (state_ == State::Before) {
    start_walk();
    leftmost(root_, &path);
    on = settle(&path);
  } else if (path_valid_) {
    // In place: a failure below leaves the walk past its end anyway.
    path_valid_ = false;
    path.swap(path_);
    on = step(&path);
    // The walk only goes forward; a key below the last one means pages that
    // are shared or out of order, and a walk that might never end.
    if (on) {
      const Page& p = page(path.back().first);
      uint32_t i = path.back().second;
      // Equal keys must come with record numbers that do not fall; the same key and number twice
      // is let through.
      int c = std::memcmp(key_of(p, i), current_key_.data(), key_length_);
      if (c < 0 || (c == 0 && number_of(p, i) < current_number_)) {
        state_ = State::After;
        path_valid_ = false;
        fail(KVIO_CAUSE_BAD_PAGE);
      }
    }
  } else {
    // Someone changed the index since: find our place again by key.
    bool found = false;
    // With after set, the entry last returned is skipped if it is still there. If it was removed
    // meanwhile, the search stops on the first entry beyond its place, so nothing between is
    // missed.
    position(current_key_, current_number_, true, &path, &found);
    on = !path.empty();
  }
  if (!on) {
    state_ = State::After;
    path_valid_ = false;
    return KVIO_END_OF_INDEX;
  }
  path_ = std::move(path);
  return on_path(key, number);
}

// Looks only at the cached copy of the current leaf: it reads no file and does not count as a use
// of the page. ahead = 1 is the next key; 0 comes back past the end of the leaf. The 64-bit sum
// cannot wrap.
uint32_t IndexFile::number_ahead(uint32_t ahead) const {
  if (state_ != State::On || !path_valid_ || path_.empty()) return 0;
  uint32_t number = path_.back().first;
  if (number >= cache_.size() || !cache_[number]) return 0;
  const Page& p = cache_[number]->page;
  uint64_t i = static_cast<uint64_t>(path_.back().second) + ahead;
  return i < count_of(p) ? number_of(p, static_cast<uint32_t>(i)) : 0;
}

void IndexFile::rewind() {
  flush();
  refresh();
  state_ = State::Before;
  path_valid_ = false;
}

// Unpacks a page into entries that own their keys, so they can be changed while the cached page
// stays as it is. The reserve leaves room for the one entry that add() or store() inserts.
IndexFile::Node IndexFile::load(uint32_t number) {
  const Page& p = page(number);
  Node node;
  node.leaf = is_leaf(p);
  uint32_t n = count_of(p);
  node.entries.reserve(n + 1);
  for (uint32_t i = 0; i < n; ++i) {
    Entry e;
    e.left = node.leaf ? 0 : left_of(p, i);
    e.number = node.leaf ? number_of(p, i) : 0;
    e.key.assign(reinterpret_cast<const char*>(key_of(p, i)), key_length_);
    node.entries.push_back(std::move(e));
  }
  if (!node.leaf) node.last = left_of(p, n);
  return node;
}

void IndexFile::write_node(uint32_t number, const Node& node) {
  Page p;
  // The zeroed page gives a leaf without entries a zero first child, which is_leaf() relies on.
  std::memset(p.bytes, 0, sizeof p.bytes);
  uint32_t n = static_cast<uint32_t>(node.entries.size());
  put_u32(p.bytes, n);
  for (uint32_t i = 0; i < n; ++i) {
    unsigned char* e = p.bytes + ndx::kPageHeader + static_cast<size_t>(i) * entry_size_;
    put_u32(e, node.entries[i].left);
    put_u32(e + 4, node.entries[i].number);
    std::memcpy(e + 8, node.entries[i].key.data(), key_length_);
  }
  if (!node.leaf) put_u32(p.bytes + ndx::kPageHeader + static_cast<size_t>(n) * entry_size_, node.last);
  file_->write(p.bytes, sizeof p.bytes, static_cast<uint64_t>(number) * ndx::kPageSize);
  // The cache takes the page only after the write has returned, so a failed write does not put
  // unwritten contents there.
  keep(number, p);
}

const IndexFile::Page& IndexFile::keep(uint32_t number, const Page& p) {
  if (number >= cache_.size()) cache_.resize(std::max<size_t>(number + 1, pages_));
  if (!cache_[number]) {
    // A page dropped earlier is used again rather than allocated anew.
    if (spare_.empty()) {
      cache_[number] = std::make_unique<Cached>();
    } else {
      cache_[number] = std::move(spare_.back());
      spare_.pop_back();
    }
    ++cached_;
  }
  cache_[number]->page = p;
  cache_[number]->used = ++use_clock_;
  return cache_[number]->page;
}

// The new page's number is the old page count. Growth stops at the count whose total size in bytes
// is the largest that 32 bits can hold.
uint32_t IndexFile::allocate() {
  if (pages_ == UINT32_MAX / ndx::kPageSize) fail(KVIO_CAUSE_WRITE_FAILED);
  return pages_++;
}

// Raising the counter makes other openers drop their cached pages at their next refresh(). This
// object keeps its own cache, because counter_ moves along with the file.
void IndexFile::write_header() {
  unsigned char head[12];
  put_u32(head + ndx::kOffRoot, root_);
  put_u32(head + ndx::kOffPages, pages_);
  put_u32(head + ndx::kOffCounter, ++counter_);
  file_->write(head, sizeof head, 0);
}

// Writes `node` as page `number`, which sits at `level` of `path`, splitting
// it (and its parents) when it holds too many keys.
void IndexFile::store(const Path& path, size_t level, uint32_t number, Node node) {
  size_t capacity = node.leaf ? leaf_capacity_ : inner_capacity_;
  if (node.entries.size() <= capacity) {
    write_node(number, node);
    return;
  }
  // A leaf of capacity 3 splits at 4 entries into 2 and 2, and the greatest key of the lower half
  // is copied up. An inner page of capacity 2 splits at 3 keys: key 0 stays below, key 1 moves up,
  // key 2 stays above.
  size_t half = node.entries.size() / 2;
  Node lower, upper;
  lower.leaf = upper.leaf = node.leaf;
  std::string separator;
  lower.entries.assign(std::make_move_iterator(node.entries.begin()),
                       std::make_move_iterator(node.entries.begin() + half));
  if (node.leaf) {
    separator = lower.entries.back().key;
    upper.entries.assign(std::make_move_iterator(node.entries.begin() + half),
                         std::make_move_iterator(node.entries.end()));
  } else {
    // The key that moves up leaves its left child behind, which becomes the last child of the
    // lower half.
    lower.last = node.entries[half].left;
    separator = node.entries[half].key;
    upper.entries.assign(std::make_move_iterator(node.entries.begin() + half + 1),
                         std::make_move_iterator(node.entries.end()));
    upper.last = node.last;
  }
  uint32_t fresh = allocate();
  write_node(fresh, lower);
  // The page count must take in the new page before a parent names it, because page() rejects a
  // child number at or beyond the count.
  write_header();
  if (level == 0) {
    uint32_t root = allocate();
    Node top;
    top.leaf = false;
    top.entries.push_back(Entry{fresh, 0, separator});
    top.last = number;
    write_node(root, top);
    write_header();  // the page count takes in the new root before the root moves to it
    root_ = root;
    write_header();
  } else {
    uint32_t parent_number = path[level - 1].first;
    Node parent = load(parent_number);
    // The lower half goes in just before the child that was split. That child keeps its page
    // number and its greatest key, so its own entry in the parent needs no change.
    parent.entries.insert(parent.entries.begin() + path[level - 1].second, Entry{fresh, 0, separator});
    store(path, level - 1, parent_number, std::move(parent));
  }
  // The old page is cut down last. Until then its former keys are all still in it, so the lower
  // half can be found in two places rather than in none.
  write_node(number, upper);
}

void IndexFile::add(const char* key, uint32_t number) {
  if (!file_->writable()) fail(KVIO_CAUSE_READ_ONLY);
  // Record number 0 is kept out because page() takes it in a leaf as a sign of zeros past the end
  // of the file.
  if (number == 0) fail(KVIO_CAUSE_BAD_ARGUMENT);
  std::string padded;
  pad(key, &padded);
  if (building_) {
    // Collected entries lie end to end, each the padded key and then 4 bytes of record number;
    // write_built() reads them by that fixed size.
    size_t at = built_.size();
    built_.resize(at + padded.size() + 4);
    std::memcpy(built_.data() + at, padded.data(), padded.size());
    put_u32(built_.data() + at + padded.size(), number);
    state_ = State::On;
    current_key_ = padded;
    current_number_ = number;
    path_valid_ = false;
    return;
  }
  refresh();
  try {
    Path path;
    lower_bound(reinterpret_cast<const unsigned char*>(padded.data()), padded.size(), &path);
    auto before = [&](const Page& p, uint32_t i) {
      int c = std::memcmp(key_of(p, i), padded.data(), padded.size());
      return c < 0 || (c == 0 && number_of(p, i) < number);
    };
    // Equal keys go by record number; they may run on into the next leaves.
    while (true) {
      const Page& p = page(path.back().first);
      uint32_t n = count_of(p);
      uint32_t i = path.back().second;
      while (i < n && before(p, i)) ++i;
      path.back().second = i;
      if (i < n) break;
      // This leaf has no later entry, so the first entry of the next non-empty leaf decides. With
      // leaves (A,1) (A,2) and (A,5) (B,1), adding (A,7) moves on to the second leaf, while adding
      // (A,3) stays at the end of the first.
      Path ahead = path;
      if (!settle(&ahead)) break;
      if (!before(page(ahead.back().first), ahead.back().second)) break;
      path = std::move(ahead);
    }
    Node leaf = load(path.back().first);
    leaf.entries.insert(leaf.entries.begin() + path.back().second, Entry{0, number, padded});
    store(path, path.size() - 1, path.back().first, std::move(leaf));
    // A last raise of the counter after the last page write: a process that refreshed in the
    // middle of a split would otherwise keep the pages it read then.
    write_header();
  } catch (...) {
    // root_, pages_, counter_ and cached pages may be ahead of what reached the file, so all of it
    // is read again next time.
    forget();
    throw;
  }
  state_ = State::On;
  current_key_ = padded;
  current_number_ = number;
  // A split may have moved the entry to another page, so the next step finds it by key.
  path_valid_ = false;
}

// Takes out the one entry that matches both key and record number; if there is none, the current
// position is left alone. Pages are not merged or given back, and a leaf may end up empty. The
// keys in its parents still bound what is below them, so they need no change.
int IndexFile::remove(const char* key, uint32_t number) {
  if (!file_->writable()) fail(KVIO_CAUSE_READ_ONLY);
  flush();
  refresh();
  std::string padded;
  pad(key, &padded);
  Path path;
  bool found = false;
  position(padded, number, false, &path, &found);
  if (!found) return KVIO_NOT_FOUND;
  try {
    Node leaf = load(path.back().first);
    leaf.entries.erase(leaf.entries.begin() + path.back().second);
    write_node(path.back().first, leaf);
    write_header();
  } catch (...) {
    forget();
    throw;
  }
  // With the entry erased, the same path position holds its successor, or lies past the end of the
  // leaf, from where settle() moves on.
  if (settle(&path)) {
    path_ = std::move(path);
    on_path(nullptr, nullptr);
  } else {
    state_ = State::After;
    path_valid_ = false;
  }
  return KVIO_OK;
}

}  // namespace kvio

namespace kvio {

bool IndexFile::close() {
  bool ok = true;
  try {
    flush();
  } catch (const Failure&) {
    ok = false;
  }
  // close() stands first so that the file is closed even when the flush failed.
  return file_->close() && ok;
}

void IndexFile::build() {
  if (!file_->writable()) fail(KVIO_CAUSE_READ_ONLY);
  if (building_) return;
  refresh();
  const Page& root = page(root_);
  // Only an empty leaf as root will do: a tree whose keys were all removed but which still has
  // inner pages is refused.
  if (!is_leaf(root) || count_of(root) != 0) fail(KVIO_CAUSE_BAD_ARGUMENT);
  file_->start_buffering();
  built_.clear();
  building_ = true;
}

void IndexFile::flush() {
  if (!building_) return;
  // Cleared first, so that a failed build is not tried again by the next call that flushes.
  building_ = false;
  try {
    write_built();
    file_->flush();
  } catch (...) {
    forget();
    built_.clear();
    // What was written stays; what was held goes, so the failure is met once.
    try {
      file_->flush();
    } catch (const Failure&) {
    }
    throw;
  }
  built_.clear();
  built_.shrink_to_fit();
}

void IndexFile::write_built() {
  const size_t entry = static_cast<size_t>(key_length_) + 4;
  const size_t count = built_.size() / entry;
  if (count == 0) return;
  const unsigned char* keys = built_.data();
  auto key_at = [&](size_t i) { return keys + i * entry; };
  auto number_at = [&](size_t i) { return get_u32(key_at(i) + key_length_); };

  // Sorted by (key, record number); the first 16 key bytes as numbers decide most comparisons.
  struct Sorted {
    uint64_t high, low;
    uint32_t index;
  };
  // Packs eight key bytes with the first one highest, so that comparing numbers gives byte order;
  // places past the key length count as 0. A 3-byte key "ABC" becomes 0x4142430000000000.
  auto prefix = [&](const unsigned char* k, size_t from) {
    uint64_t v = 0;
    for (size_t b = from; b < from + 8; ++b) v = (v << 8) | (b < static_cast<size_t>(key_length_) ? k[b] : 0);
    return v;
  };
  std::vector<Sorted> order(count);
  for (size_t i = 0; i < count; ++i)
    order[i] = Sorted{prefix(key_at(i), 0), prefix(key_at(i), 8), static_cast<uint32_t>(i)};
  const size_t rest = key_length_ > 16 ? static_cast<size_t>(key_length_) - 16 : 0;
  auto less = [&](const Sorted& a, const Sorted& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    if (rest > 0) {
      int c = std::memcmp(key_at(a.index) + 16, key_at(b.index) + 16, rest);
      if (c != 0) return c < 0;
    }
    return number_at(a.index) < number_at(b.index);
  };
  // Keys collected in order already skip the sort.
  if (!std::is_sorted(order.begin(), order.end(), less)) std::sort(order.begin(), order.end(), less);

  // A level's pages, each with the greatest key below it (as an index into order).
  struct Child {
    uint32_t page;
    size_t greatest;
  };
  uint32_t next_page = 1;
  auto take_page = [&] {
    if (next_page >= UINT32_MAX / ndx::kPageSize) fail(KVIO_CAUSE_WRITE_FAILED);
    return next_page++;
  };
  // Page 1 is the empty root that the header names until the end: it is
  // written last, so that a build cut short leaves an empty, sound index.
  Page first;
  auto write_page = [&](uint32_t number, const Page& p) {
    if (number == 1)
      first = p;
    else
      file_->write(p.bytes, sizeof p.bytes, static_cast<uint64_t>(number) * ndx::kPageSize);
  };
  // How many of n items page i of `pages` takes: spread evenly, none left short.
  auto spread = [](size_t n, size_t i, size_t pages) { return n / pages + (i < n % pages ? 1 : 0); };

  std::vector<Child> level;
  const size_t leaf_cap = static_cast<size_t>(leaf_capacity_);
  // Rounded up: 10 keys at 4 a leaf need 3 leaves, which spread() fills with 4, 3 and 3 rather
  // than 4, 4 and 2.
  size_t leaves = (count + leaf_cap - 1) / leaf_cap;
  level.reserve(leaves);
  for (size_t l = 0, at = 0; l < leaves; ++l) {
    size_t n = spread(count, l, leaves);
    Page p;
    std::memset(p.bytes, 0, sizeof p.bytes);
    put_u32(p.bytes, static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i) {
      unsigned char* e = p.bytes + ndx::kPageHeader + i * static_cast<size_t>(entry_size_);
      const unsigned char* k = key_at(order[at + i].index);
      put_u32(e + 4, get_u32(k + key_length_));
      std::memcpy(e + 8, k, static_cast<size_t>(key_length_));
    }
    uint32_t number = take_page();
    write_page(number, p);
    at += n;
    level.push_back(Child{number, at - 1});
  }
  // An inner page has one child more than it has keys. The capacity is at least 2, so the fan is
  // at least 3 and each round leaves fewer pages, down to the single root.
  const size_t fan = static_cast<size_t>(inner_capacity_) + 1;
  while (level.size() > 1) {
    size_t nodes = (level.size() + fan - 1) / fan;
    std::vector<Child> above;
    above.reserve(nodes);
    for (size_t node = 0, at = 0; node < nodes; ++node) {
      size_t children = spread(level.size(), node, nodes);
      Page p;
      std::memset(p.bytes, 0, sizeof p.bytes);
      put_u32(p.bytes, static_cast<uint32_t>(children - 1));
      for (size_t i = 0; i < children; ++i) {
        unsigned char* e = p.bytes + ndx::kPageHeader + i * static_cast<size_t>(entry_size_);
        put_u32(e, level[at + i].page);
        // Each child but the last gets its greatest key as separator, as store() does it. The last
        // child has only its pointer, in the slot after the final key, where left_of(p, n) looks
        // for it.
        if (i + 1 < children)
          std::memcpy(e + 8, key_at(order[level[at + i].greatest].index), static_cast<size_t>(key_length_));
      }
      uint32_t number = take_page();
      write_page(number, p);
      at += children;
      above.push_back(Child{number, level[at - 1].greatest});
    }
    level.swap(above);
  }
  file_->write(first.bytes, sizeof first.bytes, ndx::kPageSize);
  // The cache still holds page 1 as the empty root that build() read.
  cache_.clear();
  cached_ = 0;
  path_valid_ = false;
  // The one page left on the top level is the root. In the example of 10 keys, with room for 3
  // children in an inner page, leaves 1 to 3 go under root 4 and the page count is 5. With a
  // single leaf, page 1 stays the root.
  root_ = level[0].page;
  pages_ = next_page;
  write_header();
}

}  // namespace kvio
