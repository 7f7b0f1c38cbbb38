#pragma once

#include <QByteArray>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/result.h"
#include "engine/invoice_document.h"

namespace fp::engine {

// One kind of invoice document the engine reads: the endings and MIME type it goes by, and
// whether some bytes are of this kind by their content.
struct DocumentKindInfo {
    DocumentKind kind;
    std::vector<std::string> endings;  // lower-cased, with the dot
    std::string mimeType;
    bool (*holds)(const QByteArray& bytes);
};

// Every kind the engine reads, in the order they are tried on content.
const std::vector<DocumentKindInfo>& documentKinds();

// The kind of a file: by its content, so a PNG named .jpg is still read as the picture it is;
// by the ending of `name` when no kind recognises the content (the kind's reader then says
// what is wrong with it).
Result<DocumentKind> documentKindOf(const QByteArray& bytes, std::string_view name);

}  // namespace fp::engine
