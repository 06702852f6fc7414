/*
 * Defines the exports as thin recorders that share one process-wide call list and two tables of
 * scripted answers keyed by export name. Each export builds a Recorder, which appends the call
 * through Record and then takes its return value from Answer. The state outlives a single test, so
 * fixtures call Reset before and after each one.
 */
#include "kvadoio_recorder.h"

#include <map>

#include "kvadoio/kvadoio.h"

namespace kvrec {
namespace {

std::vector<Call>& CallList() {
  static std::vector<Call> calls;
  return calls;
}
std::map<std::string, intptr_t>& Results() {
  static std::map<std::string, intptr_t> results;
  return results;
}
std::map<std::string, std::function<intptr_t(const Call&)>>& Handlers() {
  static std::map<std::string, std::function<intptr_t(const Call&)>> handlers;
  return handlers;
}

}  // namespace

const std::vector<Call>& Calls() { return CallList(); }

std::vector<std::string> CallNames() {
  std::vector<std::string> names;
  for (const Call& c : CallList()) names.push_back(c.name);
  return names;
}

void Reset() {
  CallList().clear();
  Results().clear();
  Handlers().clear();
}

void SetResult(const std::string& name, intptr_t result) { Results()[name] = result; }

void OnCall(const std::string& name, std::function<intptr_t(const Call&)> fn) {
  Handlers()[name] = std::move(fn);
}

void Record(const Call& call) { CallList().push_back(call); }

// A handler wins over a fixed result, and a name with neither answers 0. The call is already in
// the list when its handler runs.
intptr_t Answer(const Call& call) {
  auto handler = Handlers().find(call.name);
  if (handler != Handlers().end()) return handler->second(call);
  auto result = Results().find(call.name);
  return result != Results().end() ? result->second : 0;
}

}  // namespace kvrec

// args brings its own parentheses, so the body becomes Recorder<ret>{"Name"}(a, b), and #name is
// the key that SetResult and OnCall must spell exactly.
#define KVREC_DEFINE(ret, name, params, args) \
  KV_EXTERN_C ret KV_STDCALL name params { return kvrec::Recorder<ret>{#name} args; }

KVADOIO_ALL_EXPORTS(KVREC_DEFINE)
