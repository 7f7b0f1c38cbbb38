#pragma once

#include <string>
#include <vector>

#include "ledger/ledger_types.h"

namespace fp::ledger::test {

// A recognised 数电 invoice of number `n` (its identity "digital:{n}").
inline InvoiceRecord invoice(const std::string& number, std::int64_t fen = 10000,
                             const std::string& seller = "某某科技有限公司") {
    InvoiceRecord r;
    r.identity = "digital:" + number;
    r.kind = "digital";
    r.type = "31";
    r.number = number;
    r.date = "2026-11-0" + std::to_string(number.back() % 9 + 1);
    r.amountFen = fen;
    r.seller = seller;
    r.buyer = "某某集团";
    r.fileName = "dzfp_" + number + ".pdf";
    r.fileSha256 = std::string(64, 'a');
    return r;
}

inline std::vector<InvoiceRecord> invoices(int count, int first = 1) {
    std::vector<InvoiceRecord> list;
    for (int i = first; i < first + count; ++i) {
        std::string number = std::to_string(i);
        list.push_back(invoice(std::string(20 - number.size(), '0') + number));
    }
    return list;
}

inline std::vector<std::string> identities(const std::vector<InvoiceRecord>& list) {
    std::vector<std::string> out;
    for (const auto& r : list) out.push_back(r.identity);
    return out;
}

}  // namespace fp::ledger::test
