// A recording stand-in of the SQL library for the front library's tests. It
// defines every export of kvadoio/exports.h; each call is recorded with its
// arguments and answers what the test scripted (0 or null by default).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace kvrec {

struct Call {
  std::string name;
  std::vector<std::string> args;   // as Format() writes them
  std::vector<std::string> texts;  // the text of each const char* argument, else ""
  std::vector<uintptr_t> raw;      // each argument as a number
};

// Pointers as their address, numbers as their value.
template <typename T>
std::string Format(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return value == nullptr ? "null" : "@" + std::to_string(reinterpret_cast<uintptr_t>(value));
  } else if constexpr (std::is_signed_v<T>) {
    return std::to_string(static_cast<long long>(value));
  } else {
    return std::to_string(static_cast<unsigned long long>(value));
  }
}

template <typename... A>
std::vector<std::string> Args(A... a) {
  return {Format(a)...};
}

const std::vector<Call>& Calls();
// The names of the calls so far, in order.
std::vector<std::string> CallNames();
// Forgets the calls and every scripted answer.
void Reset();
// The answer of an export; pointers are given as their address.
void SetResult(const std::string& name, intptr_t result);
// Runs fn on each call of the export; its answer replaces the scripted one.
void OnCall(const std::string& name, std::function<intptr_t(const Call&)> fn);

intptr_t Answer(const Call& call);

template <typename T>
uintptr_t Raw(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<uintptr_t>(value);
  } else {
    return static_cast<uintptr_t>(value);
  }
}

template <typename T>
std::string TextOf(T value) {
  if constexpr (std::is_same_v<T, const char*>) {
    return value != nullptr ? std::string(value) : std::string();
  } else {
    return std::string();
  }
}

void Record(const Call& call);

// Recorder<R>{"name"}(args...) records the call and gives the answer as R.
template <typename R>
struct Recorder {
  const char* name;
  template <typename... A>
  R operator()(A... a) const {
    Call call{name, {Format(a)...}, {TextOf(a)...}, {Raw(a)...}};
    Record(call);
    intptr_t answer = Answer(call);
    if constexpr (std::is_void_v<R>) {
      (void)answer;
    } else if constexpr (std::is_pointer_v<R>) {
      return reinterpret_cast<R>(answer);
    } else {
      return static_cast<R>(answer);
    }
  }
};

}  // namespace kvrec
