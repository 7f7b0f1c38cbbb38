#include "core/api_client.h"

namespace fp {

// Placeholder until invoice file loading lands.
Result<std::vector<InvoiceFileData>> APIClient::LoadInvoiceFiles(
    const std::vector<std::string>&) const {
    return Error{"not available"};
}

}  // namespace fp
