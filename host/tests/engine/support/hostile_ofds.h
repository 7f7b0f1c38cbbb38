#pragma once

#include <QByteArray>

// OFD packages of a few kilobytes that name one large part, picture or font again and again, as
// a hostile or careless exporter makes them. Each is one invoice page otherwise.
namespace hostileofds {

// `pages` pages whose BaseLoc all name one Content.xml of `paths` path objects.
QByteArray pagesSharingOneContent(int pages, int paths);

// One page whose annotation list names one annotation file `mentions` times; that file holds
// `annotations` annotations of one path each.
QByteArray annotationsNamedAgain(int mentions, int annotations);

// `signatures` signatures, each naming one Signature.xml with `stamps` StampAnnots, whose data
// holds a nested seal OFD.
QByteArray stampsReopeningOneSeal(int signatures, int stamps);

// `ids` MultiMedia resources naming one PNG of edge × edge pixels, each drawn by an object.
QByteArray imageIdsNamingOnePicture(int ids, int edge);

// `ids` Font resources naming one font file (`font`), each used by a text object.
QByteArray fontIdsNamingOneFont(int ids, const QByteArray& font);

// One page of `paths` path objects: long to draw, for cancelling.
QByteArray manyPaths(int paths);

}  // namespace hostileofds
