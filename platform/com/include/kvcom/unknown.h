// IUnknown and IDispatch, reference-counted objects, a smart pointer, class
// factories and GUID texts.
#pragma once
#include <algorithm>
#include <atomic>
#include <new>
#include <type_traits>
#include <cstdint>
#include <string>
#include <utility>

#include "kvcom/bstr.h"
#include "kvcom/hresult.h"
#include "kvcom/variant.h"
#include "kvos/guid.h"

using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline bool IsEqualGUID(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::equal(a.Data4, a.Data4 + 8, b.Data4);
}
inline bool operator==(const GUID& a, const GUID& b) { return IsEqualGUID(a, b); }
inline bool operator!=(const GUID& a, const GUID& b) { return !IsEqualGUID(a, b); }

extern "C" {
// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (braces optional, any letter case).
HRESULT CLSIDFromString(const char* text, CLSID* out);
HRESULT IIDFromString(const char* text, IID* out);
// Writes the braced upper-case form; returns the characters written with the
// terminator (39), 0 when the buffer is too small.
int StringFromGUID2A(const GUID& guid, char* buffer, int size);
}

namespace kvcom {
// Braced, upper-case: {9BF4E297-2C8C-42AC-916D-E0F50BE81991}.
std::string guid_to_string(const GUID& g);
// Raises ComError(CO_E_CLASSSTRING) on a malformed text.
GUID guid_from_string(const std::string& text);
}  // namespace kvcom

extern const IID IID_IUnknown;
extern const IID IID_IDispatch;
extern const IID IID_IClassFactory;
extern const IID IID_ISupportErrorInfo;
extern const IID IID_NULL;

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

enum : uint16_t {
  DISPATCH_METHOD = 0x1,
  DISPATCH_PROPERTYGET = 0x2,
  DISPATCH_PROPERTYPUT = 0x4,
  DISPATCH_PROPERTYPUTREF = 0x8,
};
constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_PROPERTYPUT = -3;

// Arguments of Invoke; rgvarg holds them last first, as callers push them.
struct DISPPARAMS {
  VARIANT* rgvarg;
  DISPID* rgdispidNamedArgs;
  uint32_t cArgs;
  uint32_t cNamedArgs;
};

struct EXCEPINFO {
  uint16_t wCode;
  uint16_t wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  uint32_t dwHelpContext;
  void* pvReserved;
  void* pfnDeferredFillIn;
  HRESULT scode;
};

struct IDispatch : IUnknown {
  virtual HRESULT GetTypeInfoCount(uint32_t* count) = 0;
  // No type information is kept: implementations answer E_NOTIMPL.
  virtual HRESULT GetTypeInfo(uint32_t index, LCID lcid, void** info) = 0;
  virtual HRESULT GetIDsOfNames(REFIID iid, OLECHAR** names, uint32_t count, LCID lcid,
                                DISPID* ids) = 0;
  virtual HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, uint16_t flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* excep, uint32_t* arg_error) = 0;

 protected:
  ~IDispatch() = default;
};

struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) = 0;
  virtual HRESULT LockServer(int lock) = 0;

 protected:
  ~IClassFactory() = default;
};

struct ISupportErrorInfo : IUnknown {
  virtual HRESULT InterfaceSupportsErrorInfo(REFIID iid) = 0;

 protected:
  ~ISupportErrorInfo() = default;
};

// Interface identities for the templates below: specialise for each interface.
template <class I>
struct InterfaceId;
template <>
struct InterfaceId<IUnknown> { static const IID& get() { return IID_IUnknown; } };
template <>
struct InterfaceId<IDispatch> { static const IID& get() { return IID_IDispatch; } };
template <>
struct InterfaceId<IClassFactory> { static const IID& get() { return IID_IClassFactory; } };
template <>
struct InterfaceId<ISupportErrorInfo> { static const IID& get() { return IID_ISupportErrorInfo; } };

// Declares the interface identity of an interface type, at global scope:
//   KVCOM_INTERFACE_ID(IShowHistory, "{0406AB22-D340-4CBC-ADFA-2C3DC214A2D6}")
#define KVCOM_INTERFACE_ID(Iface, text)                                    \
  template <>                                                              \
  struct InterfaceId<Iface> {                                              \
    static const IID& get() {                                              \
      static const IID id = kvcom::guid_from_string(text);                 \
      return id;                                                           \
    }                                                                      \
  }

namespace kvcom {

// Counts the live objects and the server locks of one module, so the module
// can tell whether it may be unloaded.
class ModuleCounter {
 public:
  long lock() { return ++count_; }
  long unlock() { return --count_; }
  long count() const { return count_; }

 private:
  std::atomic<long> count_{0};
};
// The counter of this process's objects that name no module of their own.
ModuleCounter& default_module();

// Reference counting shared by every object: starts at 0 references (the
// creator's QueryInterface or AddRef takes the first), deletes itself at 0,
// and holds a lock on its module while it lives.
class RefCount {
 public:
  explicit RefCount(ModuleCounter* module = nullptr) : module_(module ? module : &default_module()) {
    module_->lock();
  }
  // GCC 12 at -O2 inlines this destructor into callers that release through a
  // secondary base and then misreads the adjusted `delete this` as freeing a
  // non-heap pointer; the deletion goes through the virtual destructor and is sound.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
#endif
  virtual ~RefCount() { module_->unlock(); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  RefCount(const RefCount&) = delete;
  RefCount& operator=(const RefCount&) = delete;

  ULONG add_ref() { return ++refs_; }
  ULONG release() {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  ULONG ref_count() const { return refs_; }

 private:
  std::atomic<ULONG> refs_{0};
  ModuleCounter* module_;
};

// Owns one interface reference, as COM smart pointers do.
template <class I>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(I* p) : p_(p) {  // NOLINT: adds a reference, like the usual smart pointers
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
  ComPtr(ComPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~ComPtr() {
    if (p_) p_->Release();
  }
  static ComPtr attach(I* p) {
    ComPtr r;
    r.p_ = p;
    return r;
  }
  I* detach() { return std::exchange(p_, nullptr); }
  I* get() const { return p_; }
  I* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out-parameters: releases what is held first.
  I** out() {
    if (p_) p_->Release();
    p_ = nullptr;
    return &p_;
  }
  void** out_void() { return reinterpret_cast<void**>(out()); }
  template <class J>
  HRESULT query(ComPtr<J>* target) const {
    if (!p_) return E_POINTER;
    return p_->QueryInterface(InterfaceId<J>::get(), target->out_void());
  }

 private:
  I* p_ = nullptr;
};

// An IDispatch that knows no names: GetIDsOfNames and Invoke answer
// DISP_E_UNKNOWNNAME / DISP_E_MEMBERNOTFOUND unless a class overrides them.
template <class Base>
class DispatchStub : public Base {
 public:
  HRESULT GetTypeInfoCount(uint32_t* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(uint32_t, LCID, void** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(REFIID, OLECHAR**, uint32_t count, LCID, DISPID* ids) override {
    if (!ids) return E_POINTER;
    for (uint32_t i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                 uint32_t*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
};

template <class B>
class DispatchStub;
}  // namespace kvcom
template <class B>
struct InterfaceId<kvcom::DispatchStub<B>> : InterfaceId<B> {};
namespace kvcom {

// An object that answers QueryInterface for each of its interfaces (and for
// IUnknown, and IDispatch when one of them is dual), with the reference
// counting of RefCount. Each interface needs an InterfaceId specialisation
// (KVCOM_INTERFACE_ID below). A class derives and implements the methods:
//   class ShowHistory : public kvcom::Object<kvcom::DispatchStub<IShowHistory>, ISupportErrorInfo> {...};
template <class First, class... Rest>
class Object : public First, public Rest..., public RefCount {
 public:
  explicit Object(ModuleCounter* module = nullptr) : RefCount(module) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown) {
      *out = static_cast<IUnknown*>(static_cast<First*>(this));
    } else {
      find<First, Rest...>(iid, out);
      if (!*out && iid == IID_IDispatch) find_dispatch<First, Rest...>(out);
    }
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return add_ref(); }
  ULONG Release() override { return release(); }

 private:
  template <class I, class... More>
  void find(REFIID iid, void** out) {
    if (iid == InterfaceId<I>::get()) {
      *out = static_cast<I*>(this);
      return;
    }
    if constexpr (sizeof...(More) > 0) find<More...>(iid, out);
  }
  template <class I, class... More>
  void find_dispatch(void** out) {
    if constexpr (std::is_base_of_v<IDispatch, I>) {
      *out = static_cast<IDispatch*>(static_cast<I*>(this));
    } else if constexpr (sizeof...(More) > 0) {
      find_dispatch<More...>(out);
    }
  }
};

// What every class factory does alike: its one interface, its references, the
// refusal of aggregation and the server lock. A factory says only how it
// makes its object.
class FactoryBase : public IClassFactory, public RefCount {
 public:
  explicit FactoryBase(ModuleCounter* module = nullptr) : RefCount(module), module_(module) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return add_ref(); }
  ULONG Release() override { return release(); }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return create(iid, out);
  }
  HRESULT LockServer(int lock) override {
    ModuleCounter& m = module_ ? *module_ : default_module();
    if (lock) m.lock(); else m.unlock();
    return S_OK;
  }

 protected:
  // Makes the object and asks it for iid; *out is null on entry.
  virtual HRESULT create(REFIID iid, void** out) = 0;

 private:
  ModuleCounter* module_;
};

// A class factory for a class T that derives from RefCount and one or more
// interfaces and has a constructor taking no arguments.
template <class T>
class ClassFactory : public FactoryBase {
 public:
  explicit ClassFactory(ModuleCounter* module = nullptr) : FactoryBase(module) {}

 protected:
  HRESULT create(REFIID iid, void** out) override {
    T* obj = new (std::nothrow) T();
    if (!obj) return E_OUTOFMEMORY;
    obj->AddRef();
    HRESULT hr = obj->QueryInterface(iid, out);
    obj->Release();
    return hr;
  }
};

}  // namespace kvcom
