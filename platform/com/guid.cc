/*
 * Converts GUIDs to and from text and defines the standard interface identifiers and the default
 * module counter. The three reading functions share one strict parser and differ in how they
 * report a malformed text: two return different codes, and guid_from_string throws. Writing goes
 * through StringFromGUID2A, which guid_to_string wraps.
 */
#include <cctype>
#include <cstdio>
#include <cstring>

#include "kvcom/unknown.h"

// The extern declarations in unknown.h give these constants external linkage; without them, const
// at namespace scope would keep them local to this unit.
const IID IID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_ISupportErrorInfo = {0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

namespace {

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes *g only once the whole text has been accepted. Skipping the opening brace lets both
// accepted lengths, 38 and 36, use the same dash positions.
bool parse(const char* text, GUID* g) {
  if (text == nullptr) return false;
  size_t n = std::strlen(text);
  const char* p = text;
  if (n == 38) {
    if (p[0] != '{' || p[37] != '}') return false;
    ++p;
  } else if (n != 36) {
    return false;
  }
  uint8_t bytes[16];
  int bi = 0;
  for (int i = 0; i < 36; ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (p[i] != '-') return false;
      continue;
    }
    // Each group has an even number of digits, so a pair never straddles a dash and i + 1 stays
    // within the 36 characters. The 32 digits fill bytes exactly.
    int h = hex(p[i]), l = hex(p[i + 1]);
    if (h < 0 || l < 0) return false;
    bytes[bi++] = static_cast<uint8_t>(h * 16 + l);
    ++i;
  }
  // Shifting makes the value independent of host byte order: 00 02 04 00 gives 0x00020400. Data4
  // is a byte array and keeps the order of the text.
  g->Data1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
  g->Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  g->Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  std::memcpy(g->Data4, bytes + 8, 8);
  return true;
}

}  // namespace

extern "C" {

HRESULT CLSIDFromString(const char* text, CLSID* out) {
  if (out == nullptr) return E_INVALIDARG;
  GUID g;
  if (!parse(text, &g)) return CO_E_CLASSSTRING;
  *out = g;
  return S_OK;
}

HRESULT IIDFromString(const char* text, IID* out) {
  if (out == nullptr) return E_INVALIDARG;
  GUID g;
  if (!parse(text, &g)) return E_INVALIDARG;
  *out = g;
  return S_OK;
}

int StringFromGUID2A(const GUID& g, char* buffer, int size) {
  if (buffer == nullptr || size < 39) return 0;
  std::snprintf(buffer, size, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5],
                g.Data4[6], g.Data4[7]);
  return 39;
}

}  // extern "C"

namespace kvcom {

std::string guid_to_string(const GUID& g) {
  // Larger than the 39 bytes needed, so the call cannot return 0 and its result is ignored.
  char buf[40];
  StringFromGUID2A(g, buf, sizeof buf);
  return buf;
}

GUID guid_from_string(const std::string& text) {
  GUID g;
  if (!parse(text.c_str(), &g)) throw ComError(CO_E_CLASSSTRING, "CLSIDFromString", "Invalid class string: " + text);
  return g;
}

ModuleCounter& default_module() {
  // Built on first use, so objects created during static initialisation can already count on it.
  static ModuleCounter m;
  return m;
}

}  // namespace kvcom
