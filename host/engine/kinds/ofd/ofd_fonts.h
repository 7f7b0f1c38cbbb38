#pragma once

#include <QFont>
#include <QString>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "engine/kinds/ofd/ofd_package.h"

// The fonts an OFD document's text is drawn with. Embedded fonts are registered from files in
// a private folder: only fonts registered that way are written to PDF as fonts, so their text
// stays searchable. Fonts the file only names get families of our own choosing, since the
// system maps several Chinese names to fonts without Chinese glyphs.
namespace fp::engine::ofd {

// The installed family drawn for a font the file names but does not embed.
QString substituteFamily(const QString& fontName, const QString& familyName);

struct Face {
    QFont font;        // at pixel size 100
    QFont substitute;  // for characters the embedded subset does not draw
    bool embedded = false;
};

// Registers a document's embedded fonts for as long as it lives. Safe to use from one thread
// at a time; several books may live at once on different threads.
class FontBook {
  public:
    // Font files go to a private folder under `folderParent` (the system's temporary folder
    // when empty), each file once however many Font resources name it.
    explicit FontBook(const Package& package, QString folderParent = {});
    ~FontBook();
    FontBook(const FontBook&) = delete;
    FontBook& operator=(const FontBook&) = delete;

    // The face of the Font resource `id`; a default Chinese serif face for an unknown id.
    const Face& face(const QString& id);
    // Whether `face` draws `character` itself (an embedded subset may keep cmap entries whose
    // outlines are gone).
    bool draws(const QString& id, const Face& face, char32_t character);
    // The folder fonts are written to; empty until the first is.
    QString folder() const;

  private:
    // The family an embedded font file is registered as; empty when it cannot be.
    QString registeredFamily(const QString& path);

    const Package& package_;
    const QString folderParent_;
    std::unique_ptr<QTemporaryDir> folder_;
    std::map<QString, Face> faces_;
    std::map<QString, QString> families_;  // font file's archive path → its family
    std::vector<int> registered_;
    std::map<std::pair<QString, char32_t>, bool> drawable_;
};

// The font bytes with every family name in their name table replaced by a unique name of the
// same length, so that two subsets that share a family are told apart once registered. The
// bytes unchanged when the table cannot be read or a name is too short to be unique.
QByteArray withUniqueFamily(QByteArray font, QString* family);

}  // namespace fp::engine::ofd
