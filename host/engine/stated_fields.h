#pragma once

#include <map>
#include <string>

#include "engine/invoice_reading.h"

namespace fp::engine {

// Compares the invoice fields a file states beside its drawing (OFD CustomData: 发票号码,
// 发票代码, 合计金额 …) with the fields read from its code, which always win: each field that
// differs adds a note to the reading and changes nothing else.
void checkStatedFields(const std::map<std::string, std::string>& stated, InvoiceReading& reading);

}  // namespace fp::engine
