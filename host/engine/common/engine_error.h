#pragma once

#include <string>

#include "core/common/result.h"

namespace fp::engine {

// What went wrong in the engine, as a kind; errorText() is the one place that turns a kind into
// the sentence the user reads.
enum class EngineError {
    EmptyFile,         // the file has no bytes
    FileUnreadable,    // the file could not be read from disk
    FileGone,          // the bytes read earlier are no longer to be had
    SpoolFull,         // no room left in memory or on disk to keep a file's bytes
    PdfEncrypted,      // a PDF behind a password or an unknown security handler
    PdfDamaged,        // a PDF PDFium cannot read
    OfdDamaged,        // an OFD whose archive or XML cannot be read, or over the archive limits
    BundleDamaged,     // a ZIP bundle that cannot be opened
    BundleTooLarge,    // a ZIP bundle over the entry count or the unpacked size
    BundleTooDeep,     // a ZIP bundle nested deeper in bundles than they are opened
    FileEncrypted,     // a bundle's entry behind a password
    ImageUndecodable,  // a picture Qt cannot decode
    PageTooLarge,      // a page image over the pixel limit
    PageSizeInvalid,   // a page of no area
    RenderFailed,      // drawing a page failed
    NoPageImage,       // nothing to scan: the file has no page that could be drawn
    CodeNotFound,      // no invoice code on the page
    NoSuchPage,        // a page index outside the document
    PageUnreadable,    // a page whose content cannot be read
    PagePlacement,     // a page could not be put on its sheet
    WriteFailed,       // the sheet document could not be written
};

const char* errorText(EngineError kind);

// The kind's text, and "text: detail" with a detail.
Error engineError(EngineError kind);
Error engineError(EngineError kind, const std::string& detail);

}  // namespace fp::engine
