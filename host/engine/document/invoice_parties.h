#pragma once

#include <string>

namespace fp::engine {

// A party to an invoice: its name and its 纳税人识别号 (unified social credit code). Either may
// be empty; an empty party is one nobody stated without doubt.
struct InvoiceParty {
    std::string name;
    std::string taxId;

    bool empty() const { return name.empty() && taxId.empty(); }
};

// Who sold and who bought.
struct InvoiceParties {
    InvoiceParty seller;
    InvoiceParty buyer;
};

}  // namespace fp::engine
