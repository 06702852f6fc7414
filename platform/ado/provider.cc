/*
 * Holds the process-wide provider behind a mutex and falls back to a lazily made ODBC one while
 * none is set; also tells whether a request can be streamed.
 */
#include "kvado/provider.h"

#include <mutex>

namespace kvado {
namespace {
std::mutex g_mutex;
std::shared_ptr<Provider> g_provider;
}  // namespace

bool streams(const CommandRequest& r) {
  if (!r.from_recordset || r.cursor_type != adOpenForwardOnly || r.cursor_location == adUseClient) return false;
  if (r.parameters)
    for (const auto& p : *r.parameters)
      if (p.direction != adParamInput) return false;
  return true;
}

std::shared_ptr<Provider> set_provider(std::shared_ptr<Provider> provider) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::shared_ptr<Provider> previous = g_provider ? g_provider : nullptr;
  g_provider = std::move(provider);
  return previous;
}

std::shared_ptr<Provider> current_provider() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_provider) return g_provider;
  }
  // Built on the first call that finds no provider set, then reused; it runs outside g_mutex.
  static std::shared_ptr<Provider> odbc = make_odbc_provider();
  return odbc;
}

}  // namespace kvado
