#include "ofd_fixtures.h"

#include <zip.h>

namespace ofdfixtures {

QByteArray zipOf(const Entries& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(memory);
    zip_t* archive = zip_open_from_source(memory, ZIP_TRUNCATE, &error);
    for (const auto& [name, data] : entries) {
        zip_source_t* source =
            zip_source_buffer(archive, data.constData(), static_cast<zip_uint64_t>(data.size()), 0);
        zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    }
    zip_close(archive);
    QByteArray bytes;
    if (zip_source_open(memory) == 0) {
        zip_source_seek(memory, 0, SEEK_END);
        bytes.resize(static_cast<qsizetype>(zip_source_tell(memory)));
        zip_source_seek(memory, 0, SEEK_SET);
        zip_source_read(memory, bytes.data(), static_cast<zip_uint64_t>(bytes.size()));
        zip_source_close(memory);
    }
    zip_source_free(memory);
    zip_error_fini(&error);
    return bytes;
}

QByteArray ofdXml(const QString& signatures) {
    QString xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:OFD "
        "xmlns:ofd=\"http://www.ofdspec.org/2016\" "
        "DocType=\"OFD\" Version=\"1.1\"><ofd:DocBody><ofd:DocInfo><ofd:CustomDatas>"
        "<ofd:CustomData Name=\"发票号码\">00000001</ofd:CustomData></ofd:CustomDatas>"
        "</ofd:DocInfo><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot>";
    if (!signatures.isEmpty()) xml += "<ofd:Signatures>" + signatures + "</ofd:Signatures>";
    xml += "</ofd:DocBody></ofd:OFD>";
    return xml.toUtf8();
}

QByteArray documentXml(const QString& box, const QString& more) {
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Document "
            "xmlns:ofd=\"http://www.ofdspec.org/2016\"><ofd:CommonData><ofd:PageArea>"
            "<ofd:PhysicalBox>" +
            box + "</ofd:PhysicalBox></ofd:PageArea>" + more +
            "</ofd:CommonData><ofd:Pages><ofd:Page ID=\"1\" "
            "BaseLoc=\"Pages/Page_0/Content.xml\"/></ofd:Pages></ofd:Document>")
        .toUtf8();
}

QByteArray pageXml(const QString& objects, const QString& head) {
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Page "
            "xmlns:ofd=\"http://www.ofdspec.org/2016\">" +
            head + "<ofd:Content><ofd:Layer ID=\"100\">" + objects +
            "</ofd:Layer></ofd:Content></ofd:Page>")
        .toUtf8();
}

QByteArray onePage(const QString& box, const QString& objects, const QString& commonData,
                   const Entries& more, const QString& signatures) {
    Entries entries{{"OFD.xml", ofdXml(signatures)},
                    {"Doc_0/Document.xml", documentXml(box, commonData)},
                    {"Doc_0/Pages/Page_0/Content.xml", pageXml(objects)}};
    entries.insert(entries.end(), more.begin(), more.end());
    return zipOf(entries);
}

QByteArray sesWith(const QByteArray& content) {
    QByteArray der("\x30\x82\x00\x00\x16\x03ofd", 9);  // a SEQUENCE header and an IA5String
    der += '\x04';
    der += '\x83';
    const auto length = static_cast<quint32>(content.size());
    der += static_cast<char>((length >> 16) & 0xFF);
    der += static_cast<char>((length >> 8) & 0xFF);
    der += static_cast<char>(length & 0xFF);
    der += content;
    der += QByteArray("\x02\x01\x28", 3);  // the picture's width, after it
    return der;
}

}  // namespace ofdfixtures
