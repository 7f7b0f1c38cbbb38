#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>
#include <vector>

// The pictures a PDF page draws, read from the file itself rather than from a drawing of the
// page. An invoice's code is nearly always such a picture: read from its own pixels, it gives
// the same text without the drawing, and drawings in this process wait for one another.
namespace fp::engine {

// The pictures page `index` of `pdf` draws wholly inside `region` (page-image pixels of a page
// `pageImage` large at `scale` pixels per point), in the order the page draws them, each in grey
// on a white margin. All or none. None where any of them could look otherwise drawn (turned,
// flipped, masked, in a colour space or encoding not read here) or they hold more pixels than
// a few million, and where the file cannot be read this way without doubt: qpdf warns about it,
// its page count or page size is not `pageCount` and `pageImage`, the page is turned, or its
// content is past the limits.
std::vector<QImage> picturesWithin(const QByteArray& pdf, int pageCount, int index, QSize pageImage,
                                   double scale, const QRect& region);

}  // namespace fp::engine
