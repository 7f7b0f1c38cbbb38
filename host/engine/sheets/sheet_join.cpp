#include <QCryptographicHash>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "engine/common/engine_error.h"
#include "engine/kinds/pdf/qpdf_bytes.h"
#include "engine/sheets/sheet_document.h"

namespace fp::engine {

namespace {

// Every reference within `object` to a key of `same` names its value instead.
void renameReferences(QPDFObjectHandle object, const std::map<QPDFObjGen, QPDFObjectHandle>& same) {
    const auto renamed = [&](QPDFObjectHandle item) -> std::optional<QPDFObjectHandle> {
        if (!item.isIndirect()) {
            renameReferences(item, same);
            return std::nullopt;
        }
        const auto found = same.find(item.getObjGen());
        if (found == same.end()) return std::nullopt;
        return found->second;
    };
    if (object.isStream()) object = object.getDict();
    if (object.isDictionary()) {
        for (const std::string& key : object.getKeys()) {
            if (auto to = renamed(object.getKey(key))) object.replaceKey(key, *to);
        }
    } else if (object.isArray()) {
        for (int i = 0; i < object.getArrayNItems(); ++i) {
            if (auto to = renamed(object.getArrayItem(i))) object.setArrayItem(i, *to);
        }
    }
}

// Sheets built apart each hold their own copy of what they share: the fonts of a file whose
// pages are on two sheets, a picture placed on several. One of each set of identical streams
// is kept and every reference names it; a stream naming such copies (a picture and its soft
// mask) is compared again once they are one. Only streams whose dictionary and length another
// stream has too are read and hashed, each once.
void shareIdenticalStreams(QPDF& out) {
    // The length is the writer's to set, and a copy's may be an object of its own.
    const auto lookOf = [](QPDFObjectHandle stream) {
        QPDFObjectHandle dict = stream.getDict().shallowCopy();
        QPDFObjectHandle length = dict.getKey("/Length");
        const std::string size = length.isInteger() ? std::to_string(length.getIntValue()) : "?";
        dict.removeKey("/Length");
        return size + dict.unparse();
    };
    std::vector<QPDFObjGen> streams;
    for (QPDFObjectHandle object : out.getAllObjects()) {
        if (object.isStream()) streams.push_back(object.getObjGen());
    }
    std::map<QPDFObjGen, QByteArray> dataHashes;
    const auto dataHash = [&](QPDFObjectHandle stream) -> const QByteArray& {
        auto known = dataHashes.find(stream.getObjGen());
        if (known != dataHashes.end()) return known->second;
        const std::shared_ptr<Buffer> data = stream.getRawStreamData();
        return dataHashes[stream.getObjGen()] = QCryptographicHash::hash(
                   QByteArrayView(data->getBuffer(), static_cast<qsizetype>(data->getSize())),
                   QCryptographicHash::Sha256);
    };
    std::map<QPDFObjGen, QPDFObjectHandle> same;
    while (true) {
        std::map<std::string, std::vector<QPDFObjectHandle>> byLook;
        for (const QPDFObjGen& objGen : streams) {
            if (same.count(objGen)) continue;
            QPDFObjectHandle stream = out.getObjectByObjGen(objGen);
            byLook[lookOf(stream)].push_back(stream);
        }
        std::map<QPDFObjGen, QPDFObjectHandle> found;
        for (auto& [look, alike] : byLook) {
            if (alike.size() < 2) continue;
            std::map<QByteArray, QPDFObjectHandle> first;
            for (QPDFObjectHandle& stream : alike) {
                const auto [kept, isFirst] = first.emplace(dataHash(stream), stream);
                if (!isFirst) found.emplace(stream.getObjGen(), kept->second);
            }
        }
        if (found.empty()) break;
        same.insert(found.begin(), found.end());
        for (QPDFObjectHandle object : out.getAllObjects()) renameReferences(object, same);
        renameReferences(out.getTrailer(), same);
    }
}

}  // namespace

Result<QByteArray> joinSheets(const std::vector<std::shared_ptr<const QByteArray>>& sheets) {
    try {
        QPDF out;
        out.emptyPDF();
        QPDFPageDocumentHelper outPages(out);
        // Copied pages read their streams from the sheets' documents while the joined one is
        // written, so those live until then; the bytes they read are the caller's.
        std::vector<std::unique_ptr<QPDF>> read;
        qsizetype expectedSize = 4096;
        for (const auto& sheet : sheets) {
            if (!sheet) return engineError(EngineError::WriteFailed);
            auto pdf = std::make_unique<QPDF>();
            pdf->setSuppressWarnings(true);
            pdf->processMemoryFile("sheet.pdf", sheet->constData(),
                                   static_cast<size_t>(sheet->size()));
            for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*pdf).getAllPages()) {
                outPages.addPage(page, false);
            }
            expectedSize += sheet->size();
            read.push_back(std::move(pdf));
        }
        shareIdenticalStreams(out);
        QPDFWriter writer(out);
        // As each sheet was written: Flate streams pass through, the same sheets give the same
        // bytes.
        writer.setObjectStreamMode(qpdf_o_generate);
        writer.setCompressStreams(true);
        writer.setDeterministicID(true);
        return writtenBytes(writer, expectedSize);
    } catch (const std::exception& e) {
        return engineError(EngineError::WriteFailed, e.what());
    }
}

}  // namespace fp::engine
