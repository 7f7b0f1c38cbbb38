#pragma once

#include <string>

#include "ledger/ledger_types.h"

namespace fp::ledger {

// What a read file tells of its invoice: the fields of its code (or of what it states), the
// SHA-256 of its bytes as read.
struct IdentitySource {
    bool recognized = false;
    std::string type;
    std::string code;
    std::string number;
    std::string qrText;
    std::string sha256;
};

// The one rule of what makes two files the same invoice, as "{kind}:{key}":
// - a blockchain invoice (its code is the verify link): "blockchain:{bill_num}";
// - a classic invoice (a code beside the number): "classic:{code}-{number}";
// - a fully digital (数电) invoice, a railway or an air ticket (a number, no code):
//   "digital:{number}";
// - a file whose code cannot be read: "file:{sha256}".
// The PDF, the OFD and the XML of one invoice give one identity. Empty when there is nothing
// to go by (no code and no bytes).
struct Identity {
    std::string kind;
    std::string key;
    std::string text() const { return key.empty() ? std::string() : kind + ":" + key; }
};
Identity invoiceIdentity(const IdentitySource& source);

}  // namespace fp::ledger
