// An open SQL encyclopedia on the scripted provider, as the entity store sees
// it: a handle with its control block, table names and main and reader
// connections, in the dialect a test asks for.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "kvdbio/records.h"
#include "runtime/connect_string.h"
#include "sql/runtime/runtime_fixture.h"

namespace kvtest {

using kvado::Value;
using kvado::scripted::Column;

class StoreTest : public RuntimeTest {
 public:
  static constexpr const char* kOracleConnect = "Provider=OraOLEDB.Oracle;Data Source=orcl;User ID=kv;Password=secret";

  StoreTest() {
    h.controlBlock = cb;
    // As opening the encyclopedia leaves them.
    cb->entityStack.depth = -1;
    cb->relationStack.depth = -1;
    cb->thirdStack.depth = -1;
    Use(false);
  }
  ~StoreTest() override { h.controlBlock = nullptr; }

  // Connections #1 main and #2 reader (control-block slot 3) of one dialect.
  void Use(bool oracle) {
    h.StoreType = oracle ? kvadoio::kStoreOracle : kvadoio::kStoreSqlServer;
    cb->ServerKind = oracle ? kvadoio::kServerOracle : kvadoio::kServerSqlServer;
    const char* names[6] = {"Entity", "Relationship", "Entity_History", "Entity_Flags", "Files", "Files_History"};
    const char* upper[6] = {"ENTITY", "RELATIONSHIP", "ENTITY_HISTORY", "ENTITY_FLAGS", "FILES", "FILES_HISTORY"};
    for (int i = 0; i < 6; ++i) std::strcpy(h.tableNames[i], oracle ? upper[i] : names[i]);
    for (int slot : {1, 3}) {
      kvado::ConnectionPtr c = kvado::Connection::Create();
      c->Open(oracle ? kOracleConnect : kConnect);
      kvadoio::StoreConnection(cb, slot, c);
    }
    oracle_ = oracle;
  }

  std::vector<Column> Columns(bool norva = false) const {
    std::vector<Column> c = {{"Name"},
                             {"ID", kvado::adInteger},
                             {"Class", kvado::adSmallInt},
                             {"Type", kvado::adSmallInt},
                             {"ToArrow", kvado::adSmallInt},
                             {"FromArrow", kvado::adSmallInt},
                             {"SeqNum", kvado::adInteger},
                             {oracle_ ? "KVAudit" : "Audit"},
                             {"UpdateDate", kvado::adDBTimeStamp},
                             {"ToAssc", kvado::adSmallInt},
                             {"FromAssc", kvado::adSmallInt}};
    if (norva)
      for (const char* n : {"DDID", "ToBeSentToNORVA", "SentToNORVA", "NORVALinkIn", "NORVALinkOut"})
        c.push_back({n, kvado::adInteger});
    return c;
  }

  static kvado::Row Entity(const char* name, int32_t id, int16_t cls = 1, int16_t type = 5) {
    return {name != nullptr ? Value(name) : Value::null(), Value(id), Value(cls), Value(type), Value(int16_t(0)),
            Value(int16_t(0)), Value(int32_t(1)), Value("kv"), Value::null(), Value(int16_t(0)), Value(int16_t(0))};
  }

  // Answers every SELECT that starts with prefix with these rows.
  void Answer(const std::string& prefix, std::vector<kvado::Row> rows, bool norva = false) {
    script.on_prefix(prefix).rows(Columns(norva), std::move(rows));
  }

  // The texts of the recordsets opened, in order.
  std::vector<std::string> Opened() const {
    std::vector<std::string> out;
    for (const auto& e : script.entries("open")) out.push_back(e.text);
    return out;
  }

  EncyclopediaHandle h{};
  EntityRecord record{};

 private:
  bool oracle_ = false;
};

}  // namespace kvtest
