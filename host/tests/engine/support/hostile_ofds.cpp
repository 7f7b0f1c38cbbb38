#include "hostile_ofds.h"

#include <QImage>
#include <QString>

#include "engine_fixtures.h"
#include "ofd_fixtures.h"

namespace hostileofds {

using namespace ofdfixtures;

namespace {

const QString kPath =
    "<ofd:PathObject ID=\"1\" Boundary=\"0 0 100 50\" Stroke=\"true\"><ofd:AbbreviatedData>"
    "M 1 1 L 2 2</ofd:AbbreviatedData></ofd:PathObject>";

QByteArray documentOfPages(int pages, const QString& more = {}) {
    QString entries;
    for (int i = 0; i < pages; ++i) {
        entries +=
            QStringLiteral("<ofd:Page ID=\"%1\" BaseLoc=\"Pages/Page_0/Content.xml\"/>").arg(i + 1);
    }
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Document "
            "xmlns:ofd=\"http://www.ofdspec.org/2016\"><ofd:CommonData><ofd:PageArea>"
            "<ofd:PhysicalBox>0 0 100 50</ofd:PhysicalBox></ofd:PageArea>"
            "<ofd:PublicRes>PublicRes.xml</ofd:PublicRes></ofd:CommonData><ofd:Pages>" +
            entries + "</ofd:Pages>" + more + "</ofd:Document>")
        .toUtf8();
}

}  // namespace

QByteArray pagesSharingOneContent(int pages, int paths) {
    return zipOf({{"OFD.xml", ofdXml()},
                  {"Doc_0/Document.xml", documentOfPages(pages)},
                  {"Doc_0/Pages/Page_0/Content.xml", pageXml(kPath.repeated(paths))}});
}

QByteArray annotationsNamedAgain(int mentions, int annotations) {
    QString list = "<ofd:Annotations xmlns:ofd=\"x\">";
    for (int i = 0; i < mentions; ++i) {
        list += "<ofd:Page PageID=\"1\"><ofd:FileLoc>Page_0/Annot.xml</ofd:FileLoc></ofd:Page>";
    }
    list += "</ofd:Annotations>";
    const QString annot = "<ofd:Annot Type=\"Stamp\"><ofd:Appearance Boundary=\"0 0 100 50\">" +
                          kPath + "</ofd:Appearance></ofd:Annot>";
    const QString annots =
        "<ofd:PageAnnot xmlns:ofd=\"x\">" + annot.repeated(annotations) + "</ofd:PageAnnot>";
    return zipOf({{"OFD.xml", ofdXml()},
                  {"Doc_0/Document.xml",
                   documentOfPages(1, "<ofd:Annotations>Annots/Annotations.xml</ofd:Annotations>")},
                  {"Doc_0/Pages/Page_0/Content.xml", pageXml(kPath)},
                  {"Doc_0/Annots/Annotations.xml", list.toUtf8()},
                  {"Doc_0/Annots/Page_0/Annot.xml", annots.toUtf8()}});
}

QByteArray stampsReopeningOneSeal(int signatures, int stamps) {
    const QByteArray seal = zipOf({{"OFD.xml", ofdXml()},
                                   {"Doc_0/Document.xml", documentXml("0 0 40 40")},
                                   {"Doc_0/Pages/Page_0/Content.xml", pageXml(kPath)}});
    QString list = "<ofd:Signatures xmlns:ofd=\"x\">";
    for (int i = 0; i < signatures; ++i) {
        list += QStringLiteral("<ofd:Signature ID=\"%1\" BaseLoc=\"Sign_0/Signature.xml\"/>")
                    .arg(i + 1);
    }
    list += "</ofd:Signatures>";
    const QString stamp = "<ofd:StampAnnot ID=\"1\" PageRef=\"1\" Boundary=\"60 10 20 20\"/>";
    const QString signature = "<ofd:Signature xmlns:ofd=\"x\"><ofd:SignedInfo>" +
                              stamp.repeated(stamps) +
                              "</ofd:SignedInfo><ofd:SignedValue>SignedValue.dat"
                              "</ofd:SignedValue></ofd:Signature>";
    return zipOf({{"OFD.xml", ofdXml("Doc_0/Signs/Signatures.xml")},
                  {"Doc_0/Document.xml", documentOfPages(1)},
                  {"Doc_0/Pages/Page_0/Content.xml", pageXml(kPath)},
                  {"Doc_0/Signs/Signatures.xml", list.toUtf8()},
                  {"Doc_0/Signs/Sign_0/Signature.xml", signature.toUtf8()},
                  {"Doc_0/Signs/Sign_0/SignedValue.dat", sesWith(seal)}});
}

QByteArray imageIdsNamingOnePicture(int ids, int edge) {
    QImage picture(edge, edge, QImage::Format_Mono);
    picture.fill(1);
    QString media, objects;
    for (int i = 0; i < ids; ++i) {
        media += QStringLiteral(
                     "<ofd:MultiMedia ID=\"%1\" Type=\"Image\"><ofd:MediaFile>"
                     "big.png</ofd:MediaFile></ofd:MultiMedia>")
                     .arg(100 + i);
        objects += QStringLiteral(
                       "<ofd:ImageObject ID=\"%1\" ResourceID=\"%2\" "
                       "Boundary=\"0 0 10 10\" CTM=\"10 0 0 10 0 0\"/>")
                       .arg(1000 + i)
                       .arg(100 + i);
    }
    const QString res = "<ofd:Res xmlns:ofd=\"x\" BaseLoc=\"Res\"><ofd:MultiMedias>" + media +
                        "</ofd:MultiMedias></ofd:Res>";
    return zipOf({{"OFD.xml", ofdXml()},
                  {"Doc_0/Document.xml", documentOfPages(1)},
                  {"Doc_0/PublicRes.xml", res.toUtf8()},
                  {"Doc_0/Res/big.png", fixtures::png(picture)},
                  {"Doc_0/Pages/Page_0/Content.xml", pageXml(objects)}});
}

QByteArray fontIdsNamingOneFont(int ids, const QByteArray& font) {
    QString fonts, objects;
    for (int i = 0; i < ids; ++i) {
        fonts += QStringLiteral(
                     "<ofd:Font ID=\"%1\" FontName=\"Arial\"><ofd:FontFile>font.ttf"
                     "</ofd:FontFile></ofd:Font>")
                     .arg(100 + i);
        objects += QStringLiteral(
                       "<ofd:TextObject ID=\"%1\" Boundary=\"0 0 100 50\" Font=\"%2\" "
                       "Size=\"5\"><ofd:TextCode X=\"1\" Y=\"5\">A</ofd:TextCode>"
                       "</ofd:TextObject>")
                       .arg(1000 + i)
                       .arg(100 + i);
    }
    const QString res =
        "<ofd:Res xmlns:ofd=\"x\" BaseLoc=\"Res\"><ofd:Fonts>" + fonts + "</ofd:Fonts></ofd:Res>";
    return zipOf({{"OFD.xml", ofdXml()},
                  {"Doc_0/Document.xml", documentOfPages(1)},
                  {"Doc_0/PublicRes.xml", res.toUtf8()},
                  {"Doc_0/Res/font.ttf", font},
                  {"Doc_0/Pages/Page_0/Content.xml", pageXml(objects)}});
}

QByteArray manyPaths(int paths) {
    return pagesSharingOneContent(1, paths);
}

}  // namespace hostileofds
