#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/common/types.h"
#include "engine/common/zip_archive.h"
#include "engine/document/invoice_document.h"

namespace fp::engine {

// A bundle opened for listing, and where its bytes came from: a dropped file, or an entry of the
// bundle around it, which can give them again.
struct ListedBundle {
    std::shared_ptr<const ZipArchive> archive;
    std::shared_ptr<const ListedBundle> outer;  // null for a dropped bundle
    std::uint64_t indexInOuter = 0;
};

// A file for the intake to read: one on disk, an entry of a ZIP bundle held in memory, or a
// bundle that could not be opened (a row that says why and nothing else).
struct IntakeFile {
    IntakeFile() = default;
    IntakeFile(InvoiceFileData onDisk) : file(std::move(onDisk)) {}  // NOLINT: a plain file

    InvoiceFileData file;                        // the name as listed; the path for a file on disk
    std::shared_ptr<const ListedBundle> bundle;  // set for a bundle's entry
    std::uint64_t entryIndex = 0;
    std::string failure;  // set: nothing to read, and why
};

// A listing with its bundles opened: their entries in archive order at each bundle's place.
struct IntakeListing {
    std::vector<IntakeFile> files;
    std::vector<std::string> skipped;  // files of dropped folders that could not be opened
    int skippedEntries = 0;            // bundle entries of no invoice format, left out
};

struct BundleLimits {
    // For a dropped bundle and all bundles inside it: its own size, the uncompressed size of
    // its entries in all, and their number.
    std::int64_t maxBytes = kMaxFileBytes;
    int maxEntries = 10'000;
    // How deep bundles inside a bundle are opened; a deeper one is a row that says so.
    int maxNesting = 2;
};

// What listings and the open dialog accept: every document kind's endings, and ".zip".
std::vector<std::string> intakeEndings();

// Opens the ".zip" files of a listing, reading each from disk once, and lists their entries of
// an invoice format named "{bundle name}/{entry path}", bundles inside them included. Entries
// stay in the bundle's memory until read; nothing is extracted to disk. Nothing of an invoice
// format is lost without a row: an encrypted entry and a bundle nested too deep are rows that
// say so, and an OFD package named .zip is listed as the document it is, followed by any
// invoices it holds besides its own parts.
IntakeListing openBundles(const InvoiceListing& listing, const BundleLimits& limits = {});

}  // namespace fp::engine
