#pragma once

#include <QPainter>
#include <QTransform>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/kinds/ofd/ofd_fonts.h"
#include "engine/kinds/ofd/ofd_images.h"
#include "engine/kinds/ofd/ofd_package.h"

// Draws OFD pages with a QPainter: templates behind, the page's layers, templates in front,
// annotations, and the seals of the signatures last. Coordinates are millimetres, y down.
namespace fp::engine::ofd {

// How much drawing one document may ask for, whatever its parts reference.
struct DrawingLimits {
    // Composite units may use one another: a few units that each use another twice would
    // otherwise ask for billions of objects. No real page comes near these.
    int maxObjectsPerPage = 50'000;
    int maxObjects = 200'000;                        // the whole document, its seals included
    qint64 maxPicturePixels = kMaxOfdPicturePixels;  // one picture
    // All pictures of the document together, decoded and kept while it is drawn.
    qint64 maxPixels = 100'000'000;
};

struct SealDrawing;

// What drawing one document keeps from page to page: its fonts, its pictures by the file they
// come from (never by resource id), its seals by the signature data they come from, and what
// it may still draw. Checks `cancelled` every few hundred objects and draws nothing more once
// it is set.
class Drawing {
  public:
    explicit Drawing(const Package& package, const DrawingLimits& limits = {},
                     const std::atomic<bool>* cancelled = nullptr);
    ~Drawing();
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;

    const Package& package() const { return package_; }
    FontBook& fonts() { return fonts_; }
    const DrawingLimits& limits() const { return limits_; }

    // The picture at an archive path, decoded once; null when missing, undecodable or over the
    // limits (with a note the first time).
    const DecodedImage& picture(const QString& path, std::vector<std::string>& notes);
    // The seal drawn from a signature's data, made once per data.
    const SealDrawing& seal(const std::shared_ptr<const QByteArray>& signedValue);

    // Counts one object against the page's and the document's bound; false when it is not to
    // be drawn (over a bound, or cancelled).
    bool admitObject(std::vector<std::string>& notes);
    // Counts one drawing of a picture against the document's pixels; false past them.
    bool admitPicture(const QImage& image, std::vector<std::string>& notes);
    void startPage() { pageObjects_ = 0; }
    bool cancelled() const;
    int objectsDrawn() const { return objects_; }
    int picturesDecoded() const { return decoded_; }

  private:
    const Package& package_;
    FontBook fonts_;
    const DrawingLimits limits_;
    const std::atomic<bool>* cancelled_;
    std::map<QString, DecodedImage> pictures_;
    std::map<const QByteArray*, std::unique_ptr<SealDrawing>> seals_;
    qint64 pixels_ = 0;
    qint64 drawnPixels_ = 0;
    int decoded_ = 0;
    int objects_ = 0;
    int pageObjects_ = 0;
    bool stopped_ = false;
};

// A signature's seal picture: a nested OFD's first page, or a picture; neither when the data
// holds no seal that can be read.
struct SealDrawing {
    std::unique_ptr<Package> package;
    std::unique_ptr<Drawing> drawing;  // of `package`
    DecodedImage image;
    std::string problem;  // why there is no seal
};

// Draws page `index` of the drawing's package; `toDevice` maps the page's millimetres
// (PhysicalBox coordinates) to the painter's device. Objects whose resources are missing are
// left out, each with a line in `notes`.
void paintPage(QPainter& painter, Drawing& drawing, int index, const QTransform& toDevice,
               std::vector<std::string>& notes);

}  // namespace fp::engine::ofd
