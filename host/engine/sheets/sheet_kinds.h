#pragma once

#include <optional>
#include <string>
#include <vector>

// The kinds of invoice that "按票种排版" lays out each with its own layout.
namespace fp::engine {

enum class SheetKind {
    Invoice,   // VAT and fully digital invoices
    Ticket,    // railway e-tickets, air itineraries, taxi and toll tickets
    FullPage,  // A4-sized pages: forms, lists, itineraries
};

// "invoice", "ticket", "page".
const char* sheetKindName(SheetKind kind);
std::optional<SheetKind> sheetKindNamed(const std::string& name);

// The kind of an invoice by the type its code states (the QR payload's type code); without
// one, by its first page: `width` × `height` in points when `physical`, else only the
// proportions of a picture count.
SheetKind sheetKindOf(const std::string& invoiceType, double width, double height, bool physical);

// Runs of entries of one kind each, in the order of each kind's first entry, the entries of a
// kind in their own order.
struct KindRun {
    SheetKind kind = SheetKind::Invoice;
    std::vector<std::size_t> entries;
};
std::vector<KindRun> kindRuns(const std::vector<SheetKind>& kinds);

}  // namespace fp::engine
