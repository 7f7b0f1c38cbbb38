#pragma once

#include <QByteArray>
#include <QPointF>
#include <QString>
#include <string>
#include <vector>

namespace fixtures {

// Glyphs on the generated page: `text` from `at` (points from the top-left corner, the glyphs'
// top), one glyph every `advance` points to the right, or `down`; a space only advances. Glyphs
// are 10 points wide at the default size, so the default advance sets them solid.
struct PlacedText {
    QString text;
    QPointF at;
    double advance = 10;
    bool down = false;
    double size = 10;  // font size in points; the advance stays as given
};

// A file embedded in the generated PDF.
struct Attachment {
    std::string name;
    QByteArray bytes;
};

// An 800 × 500 pt page of `runs` in a 10 pt font that is not embedded: poppler reads the text
// through its ToUnicode map, which states exactly the characters written here (Kangxi radicals
// among them, as some PDF writers give them). A QR code of `qr`, when given, is drawn at the
// top left in vector squares, as invoice PDFs draw theirs.
QByteArray runsPdf(const std::vector<PlacedText>& runs,
                   const std::vector<Attachment>& attachments = {}, const std::string& qr = "");

}  // namespace fixtures
