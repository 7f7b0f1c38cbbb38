#include <QCryptographicHash>
#include <algorithm>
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
// pages are on two sheets, a picture placed on several. As each sheet is copied in, every
// stream of it identical to one kept already (or to an earlier one of its own) goes, and every
// reference names the one kept; a stream naming such copies (a picture and its soft mask) is
// compared again once they are one. Only streams whose dictionary and length another stream has
// too are read and hashed, each once. So the joined document holds each stream once while it
// is made, not every sheet's copy until it is written.
class SharedStreams {
  public:
    explicit SharedStreams(QPDF& out) : out_(out) {}

    // Shares the streams of the objects numbered from `first` on, just copied in.
    void take(int first) {
        std::vector<QPDFObjectHandle> fresh;
        std::vector<QPDFObjGen> streams;
        const int last = static_cast<int>(out_.getObjectCount());
        for (int id = first; id <= last; ++id) {
            QPDFObjectHandle object = out_.getObjectByID(id, 0);
            if (object.isStream()) streams.push_back(object.getObjGen());
            fresh.push_back(object);
        }
        std::map<QPDFObjGen, QPDFObjectHandle> same;
        while (true) {
            std::map<std::string, std::vector<QPDFObjectHandle>> byLook;
            for (const QPDFObjGen& objGen : streams) {
                if (same.count(objGen)) continue;
                QPDFObjectHandle stream = out_.getObjectByObjGen(objGen);
                byLook[lookOf(stream)].push_back(stream);
            }
            std::map<QPDFObjGen, QPDFObjectHandle> found;
            for (auto& [look, alike] : byLook) {
                // The kept ones first: they are older, and none of them is the same as another.
                std::vector<QPDFObjectHandle> candidates;
                if (const auto known = kept_.find(look); known != kept_.end()) {
                    for (const QPDFObjGen& objGen : known->second)
                        candidates.push_back(out_.getObjectByObjGen(objGen));
                }
                candidates.insert(candidates.end(), alike.begin(), alike.end());
                if (candidates.size() < 2) continue;
                std::map<QByteArray, QPDFObjectHandle> firsts;
                for (QPDFObjectHandle& stream : candidates) {
                    const auto [kept, isFirst] = firsts.emplace(dataHash(stream), stream);
                    if (!isFirst) found.emplace(stream.getObjGen(), kept->second);
                }
            }
            if (found.empty()) break;
            same.insert(found.begin(), found.end());
            // Kept objects never name the new ones: only these and the page tree change.
            for (QPDFObjectHandle& object : fresh) renameReferences(object, same);
            renameReferences(out_.getTrailer(), same);
        }
        for (const QPDFObjGen& objGen : streams) {
            if (!same.count(objGen))
                kept_[lookOf(out_.getObjectByObjGen(objGen))].push_back(objGen);
        }
        // Nothing names the copies any more: their data goes now.
        for (const auto& [objGen, to] : same) {
            out_.replaceObject(objGen, QPDFObjectHandle::newNull());
            hashes_.erase(objGen);
        }
    }

  private:
    // The length is the writer's to set, and a copy's may be an object of its own.
    static std::string lookOf(QPDFObjectHandle stream) {
        QPDFObjectHandle dict = stream.getDict().shallowCopy();
        QPDFObjectHandle length = dict.getKey("/Length");
        const std::string size = length.isInteger() ? std::to_string(length.getIntValue()) : "?";
        dict.removeKey("/Length");
        return size + dict.unparse();
    }

    const QByteArray& dataHash(QPDFObjectHandle stream) {
        auto known = hashes_.find(stream.getObjGen());
        if (known != hashes_.end()) return known->second;
        const std::shared_ptr<Buffer> data = stream.getRawStreamData();
        return hashes_[stream.getObjGen()] = QCryptographicHash::hash(
                   QByteArrayView(data->getBuffer(), static_cast<qsizetype>(data->getSize())),
                   QCryptographicHash::Sha256);
    }

    QPDF& out_;
    std::map<std::string, std::vector<QPDFObjGen>> kept_;
    std::map<QPDFObjGen, QByteArray> hashes_;
};

}  // namespace

Result<QByteArray> joinSheets(std::size_t count,
                              const std::function<Result<QByteArray>(std::size_t)>& sheetAt) {
    try {
        QPDF out;
        out.emptyPDF();
        QPDFPageDocumentHelper outPages(out);
        SharedStreams shared(out);
        qsizetype expectedSize = 4096;
        for (std::size_t i = 0; i < count; ++i) {
            auto bytes = sheetAt(i);
            if (!bytes) return engineError(EngineError::WriteFailed, bytes.error());
            // Its streams are copied in as they are read: the sheet and its bytes go at once.
            QPDF pdf;
            pdf.setSuppressWarnings(true);
            pdf.setImmediateCopyFrom(true);
            pdf.processMemoryFile("sheet.pdf", bytes.value().constData(),
                                  static_cast<size_t>(bytes.value().size()));
            const int first = static_cast<int>(out.getObjectCount()) + 1;
            for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
                outPages.addPage(page, false);
            }
            shared.take(first);
            expectedSize = std::max<qsizetype>(expectedSize, bytes.value().size());
        }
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

Result<QByteArray> joinSheets(const std::vector<std::shared_ptr<const QByteArray>>& sheets) {
    return joinSheets(sheets.size(), [&sheets](std::size_t i) -> Result<QByteArray> {
        if (!sheets[i]) return Error{"no sheet"};
        return *sheets[i];
    });
}

}  // namespace fp::engine
