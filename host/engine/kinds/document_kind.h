#pragma once

#include <QByteArray>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/result.h"
#include "engine/document/drawn_pdf.h"
#include "engine/document/invoice_document.h"
#include "engine/document/stated_invoice.h"

namespace fp::engine {

// One kind of invoice document the engine reads: the endings it goes by, the
// format name users see, whether some bytes are of this kind by their content, its reader, and
// how its pages go on sheets. Adding a kind is one row here and the kind's own reader.
struct DocumentKindInfo {
    DocumentKind kind;
    std::vector<std::string> endings;  // lower-cased, with the dot
    std::string formatName;
    bool (*holds)(const QByteArray& bytes);
    // Null for a kind without pages.
    Result<std::unique_ptr<InvoiceDocument>> (*open)(const QByteArray& bytes,
                                                     const OpenOptions& options);
    // Null: the bytes go on sheets as they are (a PDF page as a form XObject, a picture as
    // itself). Otherwise the file is drawn into a PDF once, when it is read, and that PDF is
    // read, kept and placed in its stead.
    Result<DrawnAsPdf> (*drawAsPdf)(const QByteArray& bytes, const OpenOptions& options);
    // Null for a kind with pages. Otherwise the file has none and states its invoice itself.
    Result<EInvoiceData> (*readStated)(const QByteArray& bytes);
};

// Every kind the engine reads, in the order they are tried on content.
const std::vector<DocumentKindInfo>& documentKinds();
const DocumentKindInfo& documentKindInfo(DocumentKind kind);

// Every ending of every kind, in table order: what file listings and the open dialog accept.
std::vector<std::string> documentEndings();

// The kind of a file: by its content, so a PNG named .jpg is still read as the picture it is;
// by the ending of `name` when no kind recognises the content (the kind's reader then says
// what is wrong with it). A ZIP archive that is no OFD is refused as a damaged OFD.
Result<DocumentKind> documentKindOf(const QByteArray& bytes, std::string_view name);

// Opens an invoice from bytes read once by the caller with its kind's reader. Damaged,
// encrypted or unreadable documents and over-sized pages fail with a text for the user.
Result<std::unique_ptr<InvoiceDocument>> openInvoiceDocument(const QByteArray& bytes,
                                                             DocumentKind kind,
                                                             const OpenOptions& options);

}  // namespace fp::engine
