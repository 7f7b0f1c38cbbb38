#include "engine/sheets/sheet_kinds.h"

#include <algorithm>
#include <cmath>

namespace fp::engine {

namespace {

constexpr double kPointsPerMillimetre = 72 / 25.4;

// Toll (14, 41), railway (51) and air (61) tickets.
bool isTicketType(const std::string& type) {
    return type == "14" || type == "41" || type == "51" || type == "61";
}

}  // namespace

const char* sheetKindName(SheetKind kind) {
    switch (kind) {
        case SheetKind::Ticket:
            return "ticket";
        case SheetKind::FullPage:
            return "page";
        case SheetKind::Invoice:
            break;
    }
    return "invoice";
}

std::optional<SheetKind> sheetKindNamed(const std::string& name) {
    for (SheetKind kind : {SheetKind::Invoice, SheetKind::Ticket, SheetKind::FullPage}) {
        if (name == sheetKindName(kind)) return kind;
    }
    return std::nullopt;
}

SheetKind sheetKindOf(const std::string& invoiceType, double width, double height, bool physical) {
    if (isTicketType(invoiceType)) return SheetKind::Ticket;
    if (!invoiceType.empty()) return SheetKind::Invoice;
    if (!(width > 0 && height > 0 && std::isfinite(width) && std::isfinite(height))) {
        return SheetKind::Invoice;
    }
    const double shortEdge = std::min(width, height);
    const double longEdge = std::max(width, height);
    if (physical) {
        // A4 is 210 × 297 mm; an invoice 210 or 241 × 140, a ticket narrower (a railway
        // e-ticket about 210 × 99, a taxi slip 80 wide).
        const double shortMm = shortEdge / kPointsPerMillimetre;
        const double longMm = longEdge / kPointsPerMillimetre;
        if (shortMm >= 190 && longMm >= 270) return SheetKind::FullPage;
        if (shortMm < 120) return SheetKind::Ticket;
        return SheetKind::Invoice;
    }
    // A picture: an upright page of about A4's proportions is a page, a tall slip a ticket.
    const double ratio = longEdge / shortEdge;
    if (height > width && ratio >= 1.3 && ratio <= 1.5) return SheetKind::FullPage;
    if (height > width && ratio > 1.5) return SheetKind::Ticket;
    return SheetKind::Invoice;
}

std::vector<KindRun> kindRuns(const std::vector<SheetKind>& kinds) {
    std::vector<KindRun> runs;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        auto run = std::find_if(runs.begin(), runs.end(),
                                [&](const KindRun& known) { return known.kind == kinds[i]; });
        if (run == runs.end()) run = runs.insert(runs.end(), KindRun{kinds[i], {}});
        run->entries.push_back(i);
    }
    return runs;
}

}  // namespace fp::engine
