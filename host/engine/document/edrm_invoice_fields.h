#pragma once

// The older e-invoice data file (root eInvoice, namespace
// http://www.edrm.org.cn/schema/e-invoice/2019, fp: fields), beside an OFD or inside it as
// Attachs/original_invoice.xml: each field's element (below its party's element when one is
// named) and the name OFD CustomData gives the same field.
namespace fp::engine {

struct EdrmInvoiceField {
    const char16_t* party;
    const char16_t* element;
    const char* statedName;
};

// One field a line.
// clang-format off
inline constexpr EdrmInvoiceField kEdrmInvoiceFields[] = {
    {nullptr, u"InvoiceNo", "发票号码"},
    {nullptr, u"InvoiceCode", "发票代码"},
    {nullptr, u"IssueDate", "开票日期"},
    {nullptr, u"TaxExclusiveTotalAmount", "合计金额"},
    {nullptr, u"TaxTotalAmount", "合计税额"},
    {nullptr, u"TaxInclusiveTotalAmount", "价税合计"},
    {u"Seller", u"SellerName", "销售方名称"},
    {u"Seller", u"SellerTaxID", "销售方纳税人识别号"},
    {u"Buyer", u"BuyerName", "购买方名称"},
    {u"Buyer", u"BuyerTaxID", "购买方纳税人识别号"},
};
// clang-format on

}  // namespace fp::engine
