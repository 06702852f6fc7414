#include "kvado/provider.h"

namespace kvado {
namespace {
class NoProvider : public Provider {
 public:
  std::string name() const override { return "odbc"; }
  std::unique_ptr<Session> create_session() override {
    throw ProviderError(E_NOTIMPL, "kvado", "The ODBC provider is not built.");
  }
};
}  // namespace
std::shared_ptr<Provider> make_odbc_provider() { return std::make_shared<NoProvider>(); }
}  // namespace kvado
