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
    // The name a layout of its own gives the invoice ("通行费发票", "财政电子票据"); empty for
    // the tax platform's comma fields, whose type code names it.
    std::string kind;
    // False when the code carries no amount (a fiscal receipt's link): `amount` is then 0 until
    // the page's text gives one.
    bool amountKnown = true;
    // The buyer, where the code names it (a Jiangsu toll invoice).
    std::string buyerName;
};

}  // namespace fp::engine
