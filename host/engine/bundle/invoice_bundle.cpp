#include "engine/bundle/invoice_bundle.h"

#include <algorithm>

#include "core/common/text.h"
#include "core/files/invoice_files.h"
#include "core/files/local_files.h"
#include "engine/common/engine_error.h"
#include "engine/kinds/document_kind.h"
#include "engine/kinds/ofd/ofd_archive.h"

namespace fp::engine {

namespace {

constexpr char kBundleEnding[] = ".zip";

struct Budget {
    std::int64_t bytes;
    int entries;
};

// Resource forks and other leftovers of archiving tools, never invoices.
bool isArchiverLeftover(const QString& path) {
    const QString name = path.section('/', -1);
    return path.startsWith(QLatin1String("__MACOSX/")) || name.startsWith(QLatin1String("._"));
}

bool isDocumentEnding(const std::string& ending) {
    static const std::vector<std::string> endings = documentEndings();
    return std::find(endings.begin(), endings.end(), ending) != endings.end();
}

IntakeFile failedFile(const std::string& name, const std::string& failure) {
    IntakeFile file;
    file.file.Name = name;
    file.failure = failure;
    return file;
}

// Lists the bundle `self` holds, named `name`; `self` is listed as it is when it is no bundle
// but an OFD package.
void addBundle(const IntakeFile& self, QByteArray bytes, int depth, Budget& budget,
               const BundleLimits& limits, IntakeListing& out) {
    const std::string& name = self.file.Name;
    auto opened = ZipArchive::open(std::move(bytes), budget.bytes, budget.entries);
    if (!opened) {
        out.files.push_back(failedFile(name, opened.error()));
        return;
    }
    const auto& bundle = opened.value();
    // An OFD package is a ZIP archive too; one named .zip is still one document.
    if (ofd::isOfdPackage(*bundle)) {
        out.files.push_back(self);
        return;
    }
    budget.bytes -= static_cast<std::int64_t>(bundle->unpackedBytes());
    budget.entries -= static_cast<int>(bundle->entries().size());
    for (const ZipArchive::Entry& entry : bundle->entries()) {
        const std::string entryName = name + "/" + entry.path.toStdString();
        const std::string ending = asciiLower(fileExtension(entryName));
        IntakeFile file;
        file.file.Name = entryName;
        file.bundle = bundle;
        file.entryIndex = entry.index;
        if (isArchiverLeftover(entry.path)) {
            ++out.skippedEntries;
        } else if (ending == kBundleEnding) {
            if (depth >= limits.maxNesting) {
                ++out.skippedEntries;
                continue;
            }
            auto inner = bundle->read(entry.index);
            if (!inner) {
                out.files.push_back(failedFile(entryName, inner.error()));
                continue;
            }
            addBundle(file, std::move(inner).value(), depth + 1, budget, limits, out);
        } else if (isDocumentEnding(ending)) {
            out.files.push_back(std::move(file));
        } else {
            ++out.skippedEntries;
        }
    }
}

}  // namespace

std::vector<std::string> intakeEndings() {
    std::vector<std::string> endings = documentEndings();
    endings.push_back(kBundleEnding);
    return endings;
}

IntakeListing openBundles(const InvoiceListing& listing, const BundleLimits& limits) {
    IntakeListing out;
    out.skipped = listing.Skipped;
    for (const InvoiceFileData& file : listing.Files) {
        if (asciiLower(fileExtension(file.Name)) != kBundleEnding) {
            out.files.emplace_back(file);
            continue;
        }
        auto bytes = readWholeFileBytes(file.Path, limits.maxBytes);
        if (!bytes) {
            out.files.push_back(failedFile(
                file.Name, engineError(EngineError::FileUnreadable, bytes.error()).text));
            continue;
        }
        Budget budget{limits.maxBytes, limits.maxEntries};
        addBundle(IntakeFile(file), std::move(bytes).value(), 0, budget, limits, out);
    }
    return out;
}

}  // namespace fp::engine
