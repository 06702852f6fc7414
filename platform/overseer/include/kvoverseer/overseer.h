// The Overseer catalog server: its class, its dual interfaces and the
// in-process registration of the class.
//
// Every interface is IUnknown (slots 0-2), IDispatch (3-6), then its own
// methods. Callers reach a method by its slot, so the declaration order below
// is the binary contract: `Reserved` methods hold the slots that callers never
// use (they answer E_NOTIMPL) and the number in each name is its slot. Texts
// pass as BSTR (the callee allocates what it hands out), flags as VARIANT_BOOL,
// and a method that cannot answer returns a failing HRESULT.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "kvcom/kvcom.h"

#define KVOV_RESERVED(n) \
  virtual HRESULT Reserved##n() { return E_NOTIMPL; }

struct IOverseerPermission;
struct IOverseerPermissionState;
struct IOverseerPermissions;
struct IOverseerPermissionStates;
struct IOverseerRegistration;
struct IOverseerCatalog;
struct IOverseerUserAccess;
struct IOverseerIlac;

// The server object, set up for one encyclopedia (and optionally one user).
struct IOverseer : IDispatch {
  KVOV_RESERVED(7) KVOV_RESERVED(8) KVOV_RESERVED(9) KVOV_RESERVED(10) KVOV_RESERVED(11)
  KVOV_RESERVED(12) KVOV_RESERVED(13) KVOV_RESERVED(14) KVOV_RESERVED(15) KVOV_RESERVED(16)
  KVOV_RESERVED(17) KVOV_RESERVED(18) KVOV_RESERVED(19) KVOV_RESERVED(20) KVOV_RESERVED(21)
  KVOV_RESERVED(22) KVOV_RESERVED(23) KVOV_RESERVED(24)
  virtual HRESULT Open(BSTR encyclopediaId, LONG mode) = 0;  // 25
  KVOV_RESERVED(26) KVOV_RESERVED(27) KVOV_RESERVED(28) KVOV_RESERVED(29)
  virtual HRESULT OpenForUser(BSTR encyclopediaId, BSTR user, LONG mode) = 0;  // 30
  KVOV_RESERVED(31) KVOV_RESERVED(32) KVOV_RESERVED(33) KVOV_RESERVED(34)
  // True when this object is not set up for that encyclopedia and user.
  virtual HRESULT NeedsNewObject(BSTR encyclopediaId, BSTR user, VARIANT_BOOL* out) = 0;  // 35
  // Null (and S_OK) when the catalog does not know the encyclopedia or user.
  virtual HRESULT GetCatalog(BSTR encyclopediaId, BSTR user, IOverseerCatalog** out) = 0;       // 36
  virtual HRESULT GetUserAccess(BSTR encyclopediaId, BSTR user, IOverseerUserAccess** out) = 0; // 37
  virtual HRESULT GetIlac(BSTR encyclopediaId, BSTR user, IOverseerIlac** out) = 0;             // 38

 protected:
  ~IOverseer() = default;
};

// One user's view of a catalog.
struct IOverseerCatalog : IDispatch {
  virtual HRESULT GroupsInCatalog(BSTR* out) = 0;  // 7
  KVOV_RESERVED(8) KVOV_RESERVED(9) KVOV_RESERVED(10) KVOV_RESERVED(11) KVOV_RESERVED(12)
  KVOV_RESERVED(13) KVOV_RESERVED(14) KVOV_RESERVED(15) KVOV_RESERVED(16) KVOV_RESERVED(17)
  KVOV_RESERVED(18) KVOV_RESERVED(19)
  virtual HRESULT ActiveAuditId(BSTR* out) = 0;  // 20
  KVOV_RESERVED(21) KVOV_RESERVED(22)
  // Fails until Prepare has been called on this object.
  virtual HRESULT Permissions(IOverseerPermissions** out) = 0;  // 23
  KVOV_RESERVED(24) KVOV_RESERVED(25) KVOV_RESERVED(26)
  virtual HRESULT Registration(IOverseerRegistration** out) = 0;  // 27
  KVOV_RESERVED(28) KVOV_RESERVED(29) KVOV_RESERVED(30) KVOV_RESERVED(31) KVOV_RESERVED(32)
  virtual HRESULT CanConfigureIlac(VARIANT_BOOL* out) = 0;  // 33
  virtual HRESULT IsAdministrator(VARIANT_BOOL* out) = 0;   // 34
  KVOV_RESERVED(35) KVOV_RESERVED(36) KVOV_RESERVED(37) KVOV_RESERVED(38) KVOV_RESERVED(39)
  KVOV_RESERVED(40) KVOV_RESERVED(41) KVOV_RESERVED(42) KVOV_RESERVED(43) KVOV_RESERVED(44)
  KVOV_RESERVED(45)
  virtual HRESULT Prepare(VARIANT_BOOL* out) = 0;  // 46

 protected:
  ~IOverseerCatalog() = default;
};

// Availability, new-item defaults and group membership of one user.
struct IOverseerUserAccess : IDispatch {
  KVOV_RESERVED(7) KVOV_RESERVED(8) KVOV_RESERVED(9)
  // The read-only defaults when readOnly is true, the read-write ones else.
  virtual HRESULT NewItemDefaults(BSTR key, VARIANT_BOOL readOnly, BSTR* out) = 0;  // 10
  virtual HRESULT GroupsOfUser(BSTR* out) = 0;                                      // 11
  KVOV_RESERVED(12) KVOV_RESERVED(13) KVOV_RESERVED(14) KVOV_RESERVED(15) KVOV_RESERVED(16)
  KVOV_RESERVED(17) KVOV_RESERVED(18) KVOV_RESERVED(19) KVOV_RESERVED(20) KVOV_RESERVED(21)
  KVOV_RESERVED(22) KVOV_RESERVED(23) KVOV_RESERVED(24) KVOV_RESERVED(25) KVOV_RESERVED(26)
  KVOV_RESERVED(27) KVOV_RESERVED(28) KVOV_RESERVED(29) KVOV_RESERVED(30) KVOV_RESERVED(31)
  KVOV_RESERVED(32) KVOV_RESERVED(33) KVOV_RESERVED(34) KVOV_RESERVED(35) KVOV_RESERVED(36)
  // readOnlyUse: the user asks for read-only use only.
  virtual HRESULT IsAvailable(BSTR key, VARIANT_BOOL readOnlyUse, VARIANT_BOOL* out) = 0;  // 37

 protected:
  ~IOverseerUserAccess() = default;
};

// Item-level access control of one encyclopedia for one user.
struct IOverseerIlac : IDispatch {
  virtual HRESULT Enabled(VARIANT_BOOL* out) = 0;  // 7
  KVOV_RESERVED(8) KVOV_RESERVED(9) KVOV_RESERVED(10) KVOV_RESERVED(11) KVOV_RESERVED(12)
  KVOV_RESERVED(13) KVOV_RESERVED(14) KVOV_RESERVED(15) KVOV_RESERVED(16) KVOV_RESERVED(17)
  KVOV_RESERVED(18) KVOV_RESERVED(19) KVOV_RESERVED(20)
  virtual HRESULT Key(BSTR* out) = 0;  // 21
  KVOV_RESERVED(22)
  virtual HRESULT States(IOverseerPermissionStates** out) = 0;  // 23

 protected:
  ~IOverseerIlac() = default;
};

struct IOverseerPermission : IDispatch {
  KVOV_RESERVED(7) KVOV_RESERVED(8) KVOV_RESERVED(9) KVOV_RESERVED(10) KVOV_RESERVED(11)
  KVOV_RESERVED(12) KVOV_RESERVED(13) KVOV_RESERVED(14) KVOV_RESERVED(15)
  virtual HRESULT Text(BSTR* out) = 0;  // 16
  KVOV_RESERVED(17) KVOV_RESERVED(18)
  virtual HRESULT Kind(LONG* out) = 0;  // 19
  KVOV_RESERVED(20)
  virtual HRESULT Name(BSTR* out) = 0;  // 21

 protected:
  ~IOverseerPermission() = default;
};

struct IOverseerPermissionState : IDispatch {
  KVOV_RESERVED(7) KVOV_RESERVED(8)
  virtual HRESULT Permission(IOverseerPermission** out) = 0;  // 9
  virtual HRESULT State(LONG* out) = 0;                       // 10

 protected:
  ~IOverseerPermissionState() = default;
};

// Collections: positions run from 1 to Count.
struct IOverseerPermissions : IDispatch {
  KVOV_RESERVED(7)
  virtual HRESULT Item(LONG position, IOverseerPermission** out) = 0;  // 8
  virtual HRESULT Count(LONG* out) = 0;                                // 9

 protected:
  ~IOverseerPermissions() = default;
};

struct IOverseerPermissionStates : IDispatch {
  KVOV_RESERVED(7)
  virtual HRESULT Item(LONG position, IOverseerPermissionState** out) = 0;  // 8
  virtual HRESULT Count(LONG* out) = 0;                                     // 9

 protected:
  ~IOverseerPermissionStates() = default;
};

struct IOverseerRegistration : IDispatch {
  KVOV_RESERVED(7)
  // Records the database in the catalog file.
  virtual HRESULT RegisterDatabase(BSTR database, LONG value, LONG mode, LONG* out) = 0;  // 8

 protected:
  ~IOverseerRegistration() = default;
};

#undef KVOV_RESERVED

KVCOM_INTERFACE_ID(IOverseer, "{1CD60D70-78DC-4E06-8E1A-4E8584FCFE5B}");
KVCOM_INTERFACE_ID(IOverseerCatalog, "{3E9FFC87-1E94-4D8A-9D38-7ED20CC60A18}");
KVCOM_INTERFACE_ID(IOverseerUserAccess, "{1D98A4A4-190D-4800-B724-98FEEAEDC710}");
KVCOM_INTERFACE_ID(IOverseerIlac, "{8722A91E-3041-4259-8B72-1071CA94C1FE}");
KVCOM_INTERFACE_ID(IOverseerPermissions, "{AB85C493-E529-4775-A301-C86C82C0CC01}");
KVCOM_INTERFACE_ID(IOverseerPermissionStates, "{864CD144-49AA-4738-94B5-1DDDF056898F}");
KVCOM_INTERFACE_ID(IOverseerPermission, "{970D372F-7744-4F26-AB9C-3F6CBB9BC970}");
KVCOM_INTERFACE_ID(IOverseerPermissionState, "{73A92604-75A0-4552-B386-417EC67EEBC7}");
KVCOM_INTERFACE_ID(IOverseerRegistration, "{E876FA1C-579D-4AD1-9E9B-054F35E86F05}");

namespace kvoverseer {

// {9BF4E297-2C8C-42AC-916D-E0F50BE81991}
const CLSID& OverseerClsid();

// Makes the class creatable in this process (CoCreateInstance by its CLSID);
// the cookie is for CoRevokeClassObject.
uint32_t RegisterInProcess();

// What tests need to see and steer. Every method call of every object is
// logged as "Interface.Method" followed by its text arguments, one per
// " | " (for example "Overseer.Open | id"); a method named by FailMethod
// answers E_FAIL without doing anything; FailMethod("Overseer.Create") makes
// creating the class fail.
std::vector<std::string> CallLog();
void ClearCallLog();
void FailMethod(const std::string& name);
void ClearFailures();

}  // namespace kvoverseer
