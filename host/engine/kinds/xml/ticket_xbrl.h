#pragma once

#include <optional>

#include "core/common/result.h"
#include "engine/document/stated_invoice.h"
#include "engine/kinds/xml/xml_texts.h"

namespace fp::engine {

inline constexpr char kRailwayTaxonomy[] = "http://xbrl.mof.gov.cn/taxonomy/2021-11-30/rai";
inline constexpr char kAirTaxonomy[] = "http://xbrl.mof.gov.cn/taxonomy/2021-11-30/atr";

// A railway (rai) or air (atr) e-ticket's XBRL instance: its facts by their local names. The
// ticket's number, date and fare (air: the total) are what its code carries; none when the
// instance has facts of neither taxonomy. A ticket without a number or an amount fails with
// what is missing.
std::optional<Result<EInvoiceData>> readTicketXbrl(const XmlTexts& texts);

}  // namespace fp::engine
