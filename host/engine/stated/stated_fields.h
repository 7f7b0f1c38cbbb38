#pragma once

#include <map>
#include <string>

#include "engine/recognition/invoice_reading.h"

namespace fp::engine {

// Takes what a file states beside its drawing (OFD CustomData and its original_invoice
// attachment: 发票号码, 开票日期, 合计金额, 销售方名称 …, by names that end so) into its reading:
// number, code, date and amounts as statements for the page's one check against the code;
// seller, buyer, amount without tax and tax as stated; 价税合计 (stated, or amount and tax)
// where the code does not carry it, as "OFD内嵌数据". When several parts state one field, the
// invoice attachment ("original_invoice 销售方名称") is believed first, then OFD.xml's
// CustomData (the bare name), then the drawn text its CustomTags point at ("CustomTag 销售方名称").
void applyStatedFields(const std::map<std::string, std::string>& stated, InvoiceReading& reading);

}  // namespace fp::engine
