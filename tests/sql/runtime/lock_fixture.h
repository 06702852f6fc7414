// A SQL Server handle on the scripted provider: main, identity and reader
// connections open, the control block hung on the handle, sp_getapplock
// granting every request unless a case scripts otherwise.
#pragma once
#include <string>
#include <vector>

#include "runtime_fixture.h"

namespace kvtest {

// Records as the fixture does; a fatal stop in a case that expects none also
// shows on standard error, since the process ends before the case can report.
inline int32_t KV_STDCALL RecordOrShowNotice(int32_t level, const char* text, int32_t a, int32_t b, int32_t c,
                                             int32_t d) {
  if (level == 3) std::fprintf(stderr, "fatal stop: %s\n", text != nullptr ? text : "");
  return RecordNotice(level, text, a, b, c, d);
}

class LockTest : public RuntimeTest {
 public:
  LockTest() {
    cb->statusCallback = &RecordOrShowNotice;
    for (int slot = 1; slot <= 3; ++slot) Open(slot);
    h.controlBlock = cb;
    h.StoreType = 3;
    cb->ADOTimeOut = 30;
  }

  void GrantAppLocks() {
    script.on_exact("sp_getapplock;1").return_value(kvado::Value(int32_t(0))).always();
    script.on_prefix("sp_releaseapplock").always();
  }

  // The request line for a resource on connection 1 or 2.
  static std::string Request(int connection, const char* resource, int granted = 0) {
    return "execute #" + std::to_string(connection) + " type=4 options=132 text=sp_getapplock;1 in(@Resource='" +
           resource + "', @LockMode='Exclusive', @LockOwner='Session', @LockTimeout=30000) out(RETURN_VALUE=" +
           std::to_string(granted) + ")";
  }
  static std::string Release(int connection, const char* resource) {
    return "execute #" + std::to_string(connection) + " type=4 options=132 text=sp_releaseapplock ('" + resource +
           "', 'Session')";
  }

  std::vector<std::string> Texts(int32_t level) const {
    std::vector<std::string> out;
    for (const Notice& n : NoticesAt(level)) out.push_back(n.text);
    return out;
  }

  EncyclopediaHandle h{};
};

}  // namespace kvtest
