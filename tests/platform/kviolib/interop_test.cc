// Files we write are read by independent xBase readers (dbfread and dbf for
// Python, XBase and XBase::Index for Perl), and files they write are read by us.
#include <sys/wait.h>

#include <array>
#include <map>
#include <sstream>

#include "engine_test_util.h"

namespace {

const char* kPython = "/usr/bin/python3";

// Runs a command, returns its exit status and fills its standard output.
int run(const std::string& command, std::string* out) {
  out->clear();
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return -1;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out->append(buf.data(), n);
  int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool have(const std::string& check) {
  std::string out;
  return run(check, &out) == 0;
}

std::string script_file(const kvtest::TempDir& dir, const std::string& name, const std::string& text) {
  std::string path = dir.file(name);
  kvtest::write_all(path, text);
  return path;
}

std::string pad(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

// An entity set written by us: five records (one deleted), memos of several
// sizes, the identity index and the class-type-name index with duplicates.
class OursTheirs : public ::testing::Test {
 protected:
  void SetUp() override {
    auto fields = kvtest::entity_fields();
    dbf_ = dir_.file("ENTITY.DBF");
    ASSERT_EQ(dBcreat(dbf_.c_str(), 13, fields.data()), KVIO_OK);
    ASSERT_EQ(dBmcreat(dir_.file("ENTITY.DBT").c_str()), KVIO_OK);
    ASSERT_EQ(dBicreat(dir_.file("ENTITYI.NDX").c_str(), "STR(ID,10)", 10, 'C'), KVIO_OK);
    ASSERT_EQ(dBicreat(dir_.file("ENTITYT.NDX").c_str(), "CLASS+TYPE+NAME", 90, 'C'), KVIO_OK);
    uint32_t f, m, ii, it;
    ASSERT_EQ(dBopen(dbf_.c_str(), &f), KVIO_OK);
    ASSERT_EQ(dBmopen(dir_.file("ENTITY.DBT").c_str(), &m), KVIO_OK);
    ASSERT_EQ(dBiopen(dir_.file("ENTITYI.NDX").c_str(), &ii), KVIO_OK);
    ASSERT_EQ(dBiopen(dir_.file("ENTITYT.NDX").c_str(), &it), KVIO_OK);
    struct E {
      const char* name;
      unsigned id, cls, type;
      std::string memo;
    } es[] = {
        {"Customer", 40, 1, 5, "~GUID~{1234}\r\nshort memo"},
        {"Order", 10, 1, 5, std::string(1300, 'o')},
        {"Customer", 30, 1, 5, ""},
        {"Invoice", 20, 3, 7, "memo of the invoice"},
        {"Gone", 50, 1, 5, "deleted one"},
    };
    uint32_t n = 0;
    for (const E& e : es) {
      ++n;
      char ref[11] = "          ";
      if (!e.memo.empty()) {
        ASSERT_EQ(dBputm(m, e.memo.c_str(), ref), KVIO_OK);
      }
      std::string rec = kvtest::entity_record(e.name, e.id, e.cls, e.type, std::string(ref, 10));
      ASSERT_EQ(dBputr(f, n, rec.data()), KVIO_OK);
      if (std::string(e.name) == "Gone") {
        ASSERT_EQ(dBdelete(f, n), KVIO_OK);
        continue;
      }
      ASSERT_EQ(dBakey(it, rec.substr(90, 10).append(rec.substr(0, 80)).c_str(), n), KVIO_OK);
      ASSERT_EQ(dBakey(ii, rec.substr(80, 10).c_str(), n), KVIO_OK);
      memos_[e.id] = e.memo;
    }
    // Enough identity keys for a tree of three levels.
    for (uint32_t id = 1000; id < 1700; ++id) {
      char key[11];
      std::snprintf(key, sizeof key, "%10u", id);
      ASSERT_EQ(dBakey(ii, key, id), KVIO_OK);
    }
    dBclose(f);
    dBmclose(m);
    dBiclose(ii);
    dBiclose(it);
  }
  kvtest::TempDir dir_;
  std::string dbf_;
  std::map<unsigned, std::string> memos_;
};

TEST_F(OursTheirs, DbfreadReadsRecordsAndMemos) {
  if (!have(std::string(kPython) + " -c 'import dbfread'")) GTEST_SKIP() << "python3-dbfread not installed";
  std::string script = script_file(dir_, "read.py", R"(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], char_decode_errors='strict')
print(t.dbversion if hasattr(t, 'dbversion') else '', len(t.fields))
for r in t:
    print('%s|%d|%s|%s|%d' % (r['NAME'], r['ID'], r['CLASS'].strip(), r['TOARROW'], len(r['DESCRIPTN'] or '')))
print('deleted', len(list(t.deleted)))
for r in t.deleted:
    print('gone', r['NAME'], r['DESCRIPTN'])
)");
  std::string out;
  ASSERT_EQ(run(std::string(kPython) + " " + script + " " + dbf_, &out), 0) << out;
  EXPECT_NE(out.find(" 13\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Customer|40|1|False|" + std::to_string(memos_[40].size()) + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Order|10|1|False|1300\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Customer|30|1|False|0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Invoice|20|3|False|19\n"), std::string::npos) << out;
  EXPECT_NE(out.find("deleted 1\ngone Gone deleted one\n"), std::string::npos) << out;
}

TEST_F(OursTheirs, PythonDbfReadsRecordsAndMemos) {
  if (!have(std::string(kPython) + " -c 'import dbf'")) GTEST_SKIP() << "python3-dbf not installed";
  std::string script = script_file(dir_, "read.py", R"(
import sys, dbf
t = dbf.Table(sys.argv[1])
t.open(dbf.READ_ONLY)
print(t.field_count, len(t))
for r in t:
    print('%s|%s|%d|%s|%s' % (r.name.strip(), int(r.id), len(r.descriptn), dbf.is_deleted(r), r.updatdate))
t.close()
)");
  std::string out;
  ASSERT_EQ(run(std::string(kPython) + " " + script + " " + dbf_, &out), 0) << out;
  EXPECT_NE(out.find("13 5\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Customer|40|" + std::to_string(memos_[40].size()) + "|False|2024-01-31\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Order|10|1300|False|"), std::string::npos) << out;
  EXPECT_NE(out.find("Gone|50|11|True|"), std::string::npos) << out;
}

TEST_F(OursTheirs, PerlXBaseReadsRecordsMemosAndChecksIndexes) {
  if (!have("perl -MXBase -MXBase::Index -e 1")) GTEST_SKIP() << "libdbd-xbase-perl not installed";
  std::string script = script_file(dir_, "read.pl", R"(
use strict; use XBase; use XBase::Index;
my ($dir) = @ARGV;
my $t = XBase->new("$dir/ENTITY.DBF") or die XBase->errstr;
print "records ", $t->last_record + 1, "\n";
for my $i (0 .. $t->last_record) {
  my ($del, $name, $id, @rest) = $t->get_record($i, 'NAME', 'ID', 'DESCRIPTN');
  my $memo = $rest[0] // '';
  $name =~ s/\s+$//;
  print "rec $i $del $name $id ", length($memo), "\n";
}
for my $file ('ENTITYI.NDX', 'ENTITYT.NDX') {
  my $ix = XBase::Index->new("$dir/$file") or die XBase::Index->errstr;
  $ix->prepare_select;
  my $n = 0; my $prev;
  while (my ($key, $rec) = $ix->fetch) {
    if ($file eq 'ENTITYT.NDX') { (my $k = $key) =~ s/\s+$//; print "key $k $rec\n"; }
    die "order $prev > $key" if defined $prev and $prev gt $key;
    $prev = $key; $n++;
  }
  print "$file $n keys\n";
}
my $ix = XBase::Index->new("$dir/ENTITYI.NDX");
$ix->prepare_select_eq(sprintf('%10d', 1500));
my ($key, $rec) = $ix->fetch;
print "seek $rec\n";
)");
  std::string out;
  ASSERT_EQ(run("perl " + script + " " + dir_.path(), &out), 0) << out;
  EXPECT_NE(out.find("records 5\n"), std::string::npos) << out;
  EXPECT_NE(out.find("rec 0 0 Customer 40 " + std::to_string(memos_[40].size()) + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("rec 1 0 Order 10 1300\n"), std::string::npos) << out;
  EXPECT_NE(out.find("rec 4 1 Gone 50 11\n"), std::string::npos) << out;
  // Class-type-name order, equal names by record number.
  EXPECT_NE(out.find("key     1    5Customer 1\nkey     1    5Customer 3\nkey     1    5Order 2\n"
                     "key     3    7Invoice 4\nENTITYT.NDX 4 keys\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("ENTITYI.NDX 704 keys\n"), std::string::npos) << out;
  EXPECT_NE(out.find("seek 1500\n"), std::string::npos) << out;
}

// Tables written by python-dbf and by Perl XBase, read by us.
void check_foreign_table(const std::string& dbf, const std::string& dbt) {
  uint32_t f = 0, m = 0;
  ASSERT_EQ(dBopen(dbf.c_str(), &f), KVIO_OK);
  ASSERT_EQ(dBmopen(dbt.c_str(), &m), KVIO_OK);
  int count = 0, length = 0, decimals = 0;
  char name[11], type;
  ASSERT_EQ(dBgetf(f, 1, name, &type, &length, &decimals, &count), KVIO_OK);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(type, 'C');
  EXPECT_EQ(length, 20);
  ASSERT_EQ(dBgetf(f, 3, name, &type, &length, &decimals, nullptr), KVIO_OK);
  EXPECT_EQ(type, 'M');
  uint32_t records = 0;
  ASSERT_EQ(dBsize(f, &records), KVIO_OK);
  ASSERT_EQ(records, 3u);
  const char* names[] = {"Alice", "Bob", "Carol"};
  std::string memos[] = {"first memo", std::string(1500, 'b'), "third\r\nmemo"};
  char buf[41];
  for (uint32_t r = 1; r <= 3; ++r) {
    SCOPED_TRACE(r);
    uint8_t status = 0;
    ASSERT_EQ(dBgetr(f, r, buf, &status), KVIO_OK);
    EXPECT_EQ(std::string(buf, 20), pad(names[r - 1], 20));
    EXPECT_EQ(status, r == 2 ? 1 : 0);
    std::vector<char> text(KVIO_MEMO_BUFFER_SIZE);
    ASSERT_EQ(dBgetm(m, buf + 30, text.data()), KVIO_OK) << iGetdbcerr();
    EXPECT_EQ(std::string(text.data()), memos[r - 1]);
  }
  // And we can add to their file.
  char ref[10];
  std::memcpy(ref, buf + 30, 10);
  ASSERT_EQ(dBputm(m, "grown by us", ref), KVIO_OK);
  std::vector<char> text(KVIO_MEMO_BUFFER_SIZE);
  ASSERT_EQ(dBgetm(m, ref, text.data()), KVIO_OK);
  EXPECT_STREQ(text.data(), "grown by us");
  dBclose(f);
  dBmclose(m);
}

TEST(TheirsOurs, TableWrittenByPythonDbf) {
  if (!have(std::string(kPython) + " -c 'import dbf'")) GTEST_SKIP() << "python3-dbf not installed";
  kvtest::TempDir dir;
  std::string script = script_file(dir, "write.py", R"(
import sys, dbf
t = dbf.Table(sys.argv[1], 'NAME C(20); ID N(10,0); NOTE M', dbf_type='db3')
t.open(dbf.READ_WRITE)
t.append(('Alice', 1, 'first memo'))
t.append(('Bob', 2, 'b' * 1500))
t.append(('Carol', 3, 'third\r\nmemo'))
with t[1] as r:
    dbf.delete(r)
t.close()
)");
  std::string out;
  ASSERT_EQ(run(std::string(kPython) + " " + script + " " + dir.file("PEOPLE.DBF"), &out), 0) << out;
  std::string dbt = dir.file("PEOPLE.DBT");
  if (access(dbt.c_str(), F_OK) != 0) dbt = dir.file("PEOPLE.dbt");
  check_foreign_table(dir.file("PEOPLE.DBF"), dbt);
}

TEST(TheirsOurs, TableWrittenByPerlXBase) {
  if (!have("perl -MXBase -e 1")) GTEST_SKIP() << "libdbd-xbase-perl not installed";
  kvtest::TempDir dir;
  std::string script = script_file(dir, "write.pl", R"(
use strict; use XBase;
my $t = XBase->create(name => $ARGV[0], version => 3,
  field_names => ['NAME', 'ID', 'NOTE'], field_types => ['C', 'N', 'M'],
  field_lengths => [20, 10, 10], field_decimals => [0, 0, 0]) or die XBase->errstr;
$t->set_record(0, 'Alice', 1, 'first memo') or die $t->errstr;
$t->set_record(1, 'Bob', 2, 'b' x 1500) or die $t->errstr;
$t->set_record(2, 'Carol', 3, "third\r\nmemo") or die $t->errstr;
$t->delete_record(1);
$t->close;
)");
  std::string out;
  ASSERT_EQ(run("perl " + script + " " + dir.file("PEOPLE"), &out), 0) << out;
  check_foreign_table(dir.file("PEOPLE.dbf"), dir.file("PEOPLE.dbt"));
}

}  // namespace
