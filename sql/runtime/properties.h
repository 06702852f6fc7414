// Encyclopedia properties: rows of KVProperties (Name, Value), read and
// written through a control block's main connection. Before an encyclopedia
// is open they go through the handle's pre-open control block, whose single
// connection ADO_AttachPropertyConnection opens and
// ADO_DetachPropertyConnection closes again.
#pragma once
#include <cstdint>
#include <string>

#include "kvado/ado.h"
#include "kvadoio/control_block.h"
#include "kvdbio/handle.h"

namespace kvadoio {

// Values handed across the exports are shorter than this.
constexpr size_t kPropertyValueSize = 512;

// Flags of an attach: what the detach must undo.
enum AttachFlags : uint32_t { kAttachMadeBlock = 1, kAttachOpenedConnection = 2 };

// Whether the property exists (a row whose Value is text); a failure on the
// database goes to the error path and then counts as absent. False when the
// block does not exist or has no connection.
bool ReadPropertyRow(EncyclopediaHandle* h, ControlBlock* cb, const std::string& name, std::string* value);
// Adds the row when missing; whether it was written (never without a block
// or a connection).
bool WritePropertyRow(EncyclopediaHandle* h, ControlBlock* cb, const kvado::ConnectionPtr& connection,
                      const std::string& name, const std::string& value);

bool ReadEncyProperty(EncyclopediaHandle* h, const std::string& name, std::string* value);
bool ReadEncyPropertyPreOpen(EncyclopediaHandle* h, const std::string& name, std::string* value);
bool WriteEncyProperty(EncyclopediaHandle* h, const std::string& name, const std::string& value);
bool WriteEncyPropertyPreOpen(EncyclopediaHandle* h, const std::string& name, const std::string& value);
bool WriteEncyPropertyOnBlock(EncyclopediaHandle* h, ControlBlock* cb, const std::string& name,
                              const std::string& value);
// The leading number of a present, non-empty value; otherwise the default.
int32_t ReadIntEncyProperty(EncyclopediaHandle* h, ControlBlock* cb, const std::string& name, int32_t def);

// 0 when the pre-open block has an open connection 1; -1 without a handle or
// a block; 4 when the connection cannot be opened (nothing made here is kept).
int32_t ADO_AttachPropertyConnection(EncyclopediaHandle* h, uint32_t* flags);
void ADO_DetachPropertyConnection(EncyclopediaHandle* h, uint32_t flags);

}  // namespace kvadoio
