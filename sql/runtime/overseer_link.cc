// The one Overseer object of the process and the questions asked of it that
// need no control block: the references handed out, availability, the active
// audit id and the registration of a new database.
#include <cstdlib>
#include <cstring>

#include "encyclopedia_id.h"
#include "kvadoio/kvadoio.h"
#include "kvappcore/kvdesign_io.h"
#include "runtime/access.h"
#include "runtime/connect_string.h"

namespace kvadoio {
namespace {

// Released when the library is unloaded.
kvcom::ComPtr<IOverseer> g_overseer;

constexpr uint32_t kOverseerContext = 7;  // in-process, handler or local server
constexpr LONG kSetUpMode = 1;

const CLSID& OverseerClass() {
  static const CLSID id = kvcom::guid_from_string("{9BF4E297-2C8C-42AC-916D-E0F50BE81991}");
  return id;
}

std::string UserOrAuthenticated(const char* user) {
  if (user != nullptr) return user;
  const char* auth = lpstrKVGetAuthUser();
  return auth != nullptr ? auth : "";
}

// The pair's object: the cached one when it says it will do, else a new one
// set up for the pair. Any failure gives null, never the cached object of
// another pair.
kvcom::ComPtr<IOverseer> ObjectFor(const std::string& id, const std::string& user) {
  try {
    kvcom::Bstr bid(id), buser(user);
    if (g_overseer) {
      VARIANT_BOOL needed = VARIANT_TRUE;
      kvcom::check(g_overseer->NeedsNewObject(bid.get(), buser.get(), &needed), "Overseer");
      if (needed == VARIANT_FALSE) return g_overseer;
    }
    kvcom::ComPtr<IOverseer> fresh;
    kvcom::check(CoCreateInstance(OverseerClass(), nullptr, kOverseerContext,
                                  InterfaceId<IOverseer>::get(), fresh.out_void()),
                 "Overseer");
    if (!fresh) return nullptr;
    if (KVRunQuiet()) {
      kvcom::check(fresh->OpenForUser(bid.get(), buser.get(), kSetUpMode), "Overseer");
    } else {
      kvcom::check(fresh->Open(bid.get(), kSetUpMode), "Overseer");
    }
    g_overseer = fresh;
    return fresh;
  } catch (...) {
    return nullptr;
  }
}

// The objects of slots 36 to 38 for the pair; null when the Overseer gives
// none. Raises on a failed call.
struct PairObjects {
  kvcom::ComPtr<IOverseer> overseer;
  kvcom::Bstr id;
  kvcom::Bstr user;
};

PairObjects PairFor(const char* encyclopediaId, const char* user) {
  std::string id = kvstrings::OverseerEncyclopediaId(encyclopediaId);
  std::string who = UserOrAuthenticated(user);
  return {ObjectFor(id, who), kvcom::Bstr(id), kvcom::Bstr(who)};
}

kvcom::ComPtr<IOverseerCatalog> CatalogOf(PairObjects& p) {
  kvcom::ComPtr<IOverseerCatalog> c;
  if (p.overseer) kvcom::check(p.overseer->GetCatalog(p.id.get(), p.user.get(), c.out()), "Overseer");
  return c;
}

char* HeapCopy(const std::string& text) {
  auto* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out != nullptr) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

}  // namespace

kvcom::ComPtr<IOverseer> GetOverseer(const char* encyclopediaId) {
  return GetOverseerForUser(encyclopediaId, nullptr);
}

kvcom::ComPtr<IOverseer> GetOverseerForUser(const char* encyclopediaId, const char* user) {
  try {
    return ObjectFor(kvstrings::OverseerEncyclopediaId(encyclopediaId), UserOrAuthenticated(user));
  } catch (...) {
    return nullptr;
  }
}

void ReleaseOverseer() { g_overseer = nullptr; }

int32_t RegisterEncyclopediaDatabase(const char* connectString, uint32_t value) {
  try {
    if (connectString == nullptr) return 0;
    std::optional<std::string> database = ConnectStringItem(connectString, "Initial Catalog");
    if (!database || database->empty()) return 0;
    PairObjects p = PairFor(connectString, nullptr);
    kvcom::ComPtr<IOverseerCatalog> catalog = CatalogOf(p);
    if (!catalog) return 0;
    kvcom::ComPtr<IOverseerRegistration> registration;
    kvcom::check(catalog->Registration(registration.out()), "Overseer");
    if (!registration) return 0;
    LONG out = 0;
    kvcom::check(registration->RegisterDatabase(kvcom::Bstr(*database).get(), static_cast<LONG>(value),
                                                kSetUpMode, &out),
                 "Overseer");
    return 1;
  } catch (...) {
    return 0;
  }
}

}  // namespace kvadoio

// The reference is borrowed: the cache keeps its own.
KV_EXTERN_C KV_API void* KV_STDCALL KVADOIO_GetOverseerReference(const char* encyclopediaId) {
  return kvadoio::GetOverseer(encyclopediaId).get();
}

KV_EXTERN_C KV_API void* KV_STDCALL KVADOIO_GetZROverseerReference(const char* encyclopediaId,
                                                                   const char* user) {
  return kvadoio::GetOverseerForUser(encyclopediaId, user).get();
}

KV_EXTERN_C KV_API int32_t KV_STDCALL KVADOIO_IsEncyAvailableToUser(EncyclopediaHandle* h,
                                                                    uint32_t flag) {
  try {
    if (h == nullptr) return 0;
    if (h->overseerLink == 0) return 1;
    kvadoio::PairObjects p = kvadoio::PairFor(h->sqlPath, nullptr);
    if (!p.overseer) return 0;
    kvcom::ComPtr<IOverseerUserAccess> access;
    kvcom::ComPtr<IOverseerIlac> ilac;
    kvcom::check(p.overseer->GetUserAccess(p.id.get(), p.user.get(), access.out()), "Overseer");
    kvcom::check(p.overseer->GetIlac(p.id.get(), p.user.get(), ilac.out()), "Overseer");
    if (!access || !ilac) return 0;
    kvcom::Bstr key;
    kvcom::check(ilac->Key(key.out()), "Overseer");
    VARIANT_BOOL available = VARIANT_FALSE;
    kvcom::check(access->IsAvailable(key.get(), flag != 0 ? VARIANT_TRUE : VARIANT_FALSE, &available),
                 "Overseer");
    return available != VARIANT_FALSE ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

KV_EXTERN_C KV_API char* KV_STDCALL KVADOIO_GetOVActiveAuditID(const char* encyclopediaId) {
  try {
    kvadoio::PairObjects p = kvadoio::PairFor(encyclopediaId, nullptr);
    kvcom::ComPtr<IOverseerCatalog> catalog = kvadoio::CatalogOf(p);
    if (!catalog) return nullptr;
    kvcom::Bstr audit;
    kvcom::check(catalog->ActiveAuditId(audit.out()), "Overseer");
    if (audit.get() == nullptr) return nullptr;
    return kvadoio::HeapCopy(audit.str());
  } catch (...) {
    return nullptr;
  }
}
