#pragma once

#include <string>

namespace fp::engine {

// The fields an invoice's QR code carries, validated and normalised.
struct InvoiceFields {
    std::string type;
    std::string code;
    std::string number;
    double amount = 0;
    std::string date;  // yyyy-mm-dd when the code carried eight digits
    std::string checkCode;
    std::string qrText;  // the decoded text as read
};

}  // namespace fp::engine
