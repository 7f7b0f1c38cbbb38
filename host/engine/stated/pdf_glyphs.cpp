#include "engine/stated/pdf_glyphs.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <QList>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

#include "engine/common/unified_ideographs.h"

namespace fp::engine {

namespace {

void quiet(const std::string&, void*) {}

// An invoice page holds a few hundred glyphs; a page of more is no invoice whose parties could
// be read, and would cost time quadratic in its glyphs.
constexpr std::size_t kMaxGlyphs = 20'000;

}  // namespace

void stopIfCancelled(const std::atomic<bool>* cancelled) {
    if (cancelled && cancelled->load()) throw ReadingCancelled{};
}

namespace {

// Poppler drops its global state, with the CMaps and CID tables it has parsed (up to a tenth
// of a second for Adobe-GB1), whenever its last document closes; this one never closes.
constexpr char kKeptOpenPdf[] =
    "%PDF-1.4\n"
    "1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
    "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
    "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>endobj\n"
    "trailer<</Root 1 0 R/Size 4>>\n"
    "%%EOF\n";

void preparePoppler() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Damaged files make poppler write to stderr; what matters is only what it reads.
        poppler::set_debug_error_function(quiet, nullptr);
        static const poppler::document* const keptOpen =
            poppler::document::load_from_raw_data(kKeptOpenPdf, sizeof kKeptOpenPdf - 1);
        // Poppler builds its colour-management state (the sRGB and XYZ profiles) on the first
        // page it reads, unguarded: readers entering it together corrupt the heap. Reading one
        // empty page here, once, builds it before any reader runs.
        if (keptOpen) {
            const std::unique_ptr<poppler::page> page(keptOpen->create_page(0));
            if (page) (void)page->text_list();
        }
    });
}

QRectF qRect(const poppler::rectf& r) {
    return QRectF(r.x(), r.y(), r.width(), r.height());
}

}  // namespace

// The first page's glyphs; nothing when the PDF cannot be opened or is locked.
Glyphs firstPageGlyphs(const QByteArray& pdf, const std::atomic<bool>* cancelled) {
    if (pdf.size() > std::numeric_limits<int>::max()) return {};
    preparePoppler();
    const std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(pdf.constData(), static_cast<int>(pdf.size())));
    if (!document || document->is_locked() || document->pages() < 1) return {};
    const std::unique_ptr<poppler::page> page(document->create_page(0));
    if (!page) return {};
    Glyphs glyphs;
    for (const poppler::text_box& word : page->text_list()) {
        stopIfCancelled(cancelled);
        if (glyphs.size() > kMaxGlyphs) return {};
        // Turned text has no rows to read along.
        if (word.rotation() != 0) continue;
        const poppler::ustring units = word.text();
        const QString text = withUnifiedRadicals(QString::fromUtf16(
            reinterpret_cast<const char16_t*>(units.data()), static_cast<qsizetype>(units.size())));
        const QList<uint> characters = text.toUcs4();
        if (characters.isEmpty()) continue;
        const auto hasBox = [&word](qsizetype i) {
            return !qRect(word.char_bbox(static_cast<size_t>(i))).isNull();
        };
        if (!hasBox(characters.size() - 1) || hasBox(characters.size())) {
            glyphs.push_back({text, qRect(word.bbox())});
            continue;
        }
        for (qsizetype i = 0; i < characters.size(); ++i) {
            const char32_t character = characters[i];
            glyphs.push_back(
                {QString::fromUcs4(&character, 1), qRect(word.char_bbox(static_cast<size_t>(i)))});
        }
    }
    return glyphs;
}

bool onOneRow(const QRectF& a, const QRectF& b) {
    return std::abs(a.center().y() - b.center().y()) < std::max(a.height(), b.height()) / 2;
}

// The glyph beside `from` on its row, to its right (`step` 1) or left (-1): the nearest one
// whose centre lies on that side.
const Glyph* besideOnRow(const Glyphs& glyphs, const Glyph& from, int step) {
    const Glyph* beside = nullptr;
    for (const Glyph& glyph : glyphs) {
        if ((glyph.box.center().x() - from.box.center().x()) * step <= 0 ||
            !onOneRow(glyph.box, from.box)) {
            continue;
        }
        const double distance = step > 0 ? glyph.box.left() : -glyph.box.right();
        if (!beside || distance < (step > 0 ? beside->box.left() : -beside->box.right())) {
            beside = &glyph;
        }
    }
    return beside;
}

const Glyph* nextOnRow(const Glyphs& glyphs, const Glyph& from) {
    return besideOnRow(glyphs, from, 1);
}

}  // namespace fp::engine
