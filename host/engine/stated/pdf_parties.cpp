#include "engine/stated/pdf_parties.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <QList>
#include <QRectF>
#include <QRegularExpression>
#include <QString>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/stated/pdf_glyphs.h"

namespace fp::engine {

namespace {

// A label found on the page ("名称：", "纳税人识别号："), its glyphs in order, the colon last.
struct Label {
    std::vector<const Glyph*> glyphs;
    QRectF box;
    // Widest gap that still belongs to the value after it.
    double valueGap = 0;

    const Glyph& colon() const { return *glyphs.back(); }
};

struct Block {
    const Label* name = nullptr;
    const Label* taxId = nullptr;
};

bool isColon(const Glyph& glyph) {
    return glyph.text == QStringLiteral("：") || glyph.text == QStringLiteral(":");
}

// `word` and a colon read along one row from `first`; the gaps between its glyphs (a label
// spread to the width of its neighbours) set how far apart the value's glyphs may be.
std::optional<Label> labelAt(const Glyphs& glyphs, const Glyph& first, const QString& word) {
    Label label;
    const Glyph* glyph = &first;
    for (qsizetype i = 0; i <= word.size(); ++i) {
        if (!glyph) return std::nullopt;
        const bool matches = i < word.size() ? glyph->text == QString(word[i]) : isColon(*glyph);
        if (!matches) return std::nullopt;
        label.glyphs.push_back(glyph);
        label.box |= glyph->box;
        if (i < word.size()) glyph = nextOnRow(glyphs, *glyph);
    }
    double height = 0, widestGap = 0;
    for (size_t i = 0; i < label.glyphs.size(); ++i) {
        height = std::max(height, label.glyphs[i]->box.height());
        if (i > 0) {
            widestGap =
                std::max(widestGap, label.glyphs[i]->box.left() - label.glyphs[i - 1]->box.right());
        }
    }
    const double pitch = (label.colon().box.left() - first.box.left()) / word.size();
    label.valueGap = 2 * std::max({height, widestGap, pitch});
    return label;
}

std::vector<Label> labelsOf(const Glyphs& glyphs, const QString& word,
                            const std::atomic<bool>* cancelled) {
    std::vector<Label> labels;
    for (const Glyph& glyph : glyphs) {
        if (glyph.text != QString(word.front())) continue;
        stopIfCancelled(cancelled);
        if (auto label = labelAt(glyphs, glyph, word)) labels.push_back(std::move(*label));
    }
    return labels;
}

// 纳税人识别号 labels, in their long form (统一社会信用代码/纳税人识别号) where written so.
std::vector<Label> taxIdLabelsOf(const Glyphs& glyphs, const std::atomic<bool>* cancelled) {
    std::vector<Label> labels =
        labelsOf(glyphs, QStringLiteral("统一社会信用代码/纳税人识别号"), cancelled);
    for (Label& shortLabel : labelsOf(glyphs, QStringLiteral("纳税人识别号"), cancelled)) {
        const bool inLongForm = std::any_of(labels.begin(), labels.end(), [&](const Label& l) {
            return &l.colon() == &shortLabel.colon();
        });
        if (!inLongForm) labels.push_back(std::move(shortLabel));
    }
    return labels;
}

// The glyphs after `label` on its row, up to the first gap wider than the label allows or the
// block at `edge`. A glyph straddling the edge is a value overrunning its block: it is not known
// where the value ends, so there is none.
std::vector<const Glyph*> valueAfter(const Glyphs& glyphs, const Label& label, double edge) {
    std::vector<const Glyph*> value;
    const Glyph* last = &label.colon();
    while (const Glyph* next = nextOnRow(glyphs, *last)) {
        if (next->box.left() - last->box.right() > label.valueGap || next->box.left() >= edge) {
            break;
        }
        if (next->box.right() > edge) return {};
        value.push_back(next);
        last = next;
    }
    return value;
}

bool isIdeograph(const QString& text) {
    return !text.isEmpty() && text.front().unicode() >= 0x2E80;
}

// A name as written: a space only where two glyphs of Latin script stand apart.
std::string nameOf(const std::vector<const Glyph*>& value) {
    QString name;
    for (size_t i = 0; i < value.size(); ++i) {
        if (i > 0) {
            const Glyph& before = *value[i - 1];
            const Glyph& glyph = *value[i];
            const double gap = glyph.box.left() - before.box.right();
            if (gap > std::max(before.box.height(), glyph.box.height()) / 4 &&
                !isIdeograph(before.text) && !isIdeograph(glyph.text)) {
                name += QLatin1Char(' ');
            }
        }
        name += value[i]->text;
    }
    return name.toStdString();
}

std::string taxIdOf(const std::vector<const Glyph*>& value) {
    static const QRegularExpression kTaxId(QStringLiteral("^[0-9A-Z]{15,20}$"));
    QString id;
    for (const Glyph* glyph : value) id += glyph->text;
    return kTaxId.match(id).hasMatch() ? id.toStdString() : std::string();
}

// The tax id label of the block named at `name`: the one below it, above `below` (the next
// block's name when blocks are stacked), that starts where it starts; none when not just one.
const Label* taxIdLabelOf(const std::vector<Label>& taxIds, const Label& name, double below) {
    const Label* found = nullptr;
    const double height = name.colon().box.height();
    for (const Label& label : taxIds) {
        if (label.box.top() < name.box.bottom() || label.box.bottom() > below ||
            std::abs(label.box.left() - name.box.left()) > height) {
            continue;
        }
        if (found) return nullptr;
        found = &label;
    }
    return found;
}

// Where the block of `label` begins on its row: the label, or the block's title written down
// its side (销售方信息) when a glyph of it stands close before the label.
double blockLeft(const Glyphs& glyphs, const Label& label) {
    const Glyph& first = *label.glyphs.front();
    const Glyph* before = besideOnRow(glyphs, first, -1);
    if (before && first.box.left() - before->box.right() <= label.valueGap) {
        return before->box.left();
    }
    return first.box.left();
}

InvoiceParty partyOf(const Glyphs& glyphs, const Block& block, double edge) {
    InvoiceParty party;
    party.name = nameOf(valueAfter(glyphs, *block.name, edge));
    if (block.taxId) party.taxId = taxIdOf(valueAfter(glyphs, *block.taxId, edge));
    return party;
}

InvoiceParties partiesOf(const Glyphs& glyphs, const std::atomic<bool>* cancelled) {
    const std::vector<Label> names = labelsOf(glyphs, QStringLiteral("名称"), cancelled);
    if (names.size() != 2) return {};
    const std::vector<Label> taxIds = taxIdLabelsOf(glyphs, cancelled);
    const double height = std::max(names[0].colon().box.height(), names[1].colon().box.height());
    const double kNoLimit = std::numeric_limits<double>::max();

    if (onOneRow(names[0].box, names[1].box) && !names[0].box.intersects(names[1].box)) {
        const bool firstLeft = names[0].box.left() < names[1].box.left();
        const Label& left = firstLeft ? names[0] : names[1];
        const Label& right = firstLeft ? names[1] : names[0];
        const Block buyer{&left, taxIdLabelOf(taxIds, left, kNoLimit)};
        const Block seller{&right, taxIdLabelOf(taxIds, right, kNoLimit)};
        const double edge = blockLeft(glyphs, right);
        return {partyOf(glyphs, seller, kNoLimit), partyOf(glyphs, buyer, edge)};
    }

    const bool firstUpper = names[0].box.top() < names[1].box.top();
    const Label& upper = firstUpper ? names[0] : names[1];
    const Label& lower = firstUpper ? names[1] : names[0];
    if (lower.box.top() - upper.box.bottom() < height ||
        std::abs(upper.box.left() - lower.box.left()) > height) {
        return {};
    }
    const Block buyer{&upper, taxIdLabelOf(taxIds, upper, lower.box.top())};
    const Block seller{&lower, taxIdLabelOf(taxIds, lower, kNoLimit)};
    return {partyOf(glyphs, seller, kNoLimit), partyOf(glyphs, buyer, kNoLimit)};
}

}  // namespace

InvoiceParties readPdfParties(const QByteArray& pdf, const std::atomic<bool>* cancelled) {
    try {
        return partiesOf(firstPageGlyphs(pdf, cancelled), cancelled);
    } catch (...) {
        return {};
    }
}

InvoiceParties readPdfParties(const Glyphs& glyphs, const std::atomic<bool>* cancelled) {
    try {
        return partiesOf(glyphs, cancelled);
    } catch (...) {
        return {};
    }
}

}  // namespace fp::engine
