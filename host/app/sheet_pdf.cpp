#include "app/sheet_pdf.h"

#include <iostream>

namespace fp {

std::shared_ptr<const SheetPdf> SheetPdf::keep(QByteArray pdf,
                                               std::shared_ptr<engine::ByteSpool> spool) {
    std::shared_ptr<SheetPdf> kept(new SheetPdf());
    if (spool) {
        auto slot = spool->put(pdf);
        if (slot) {
            kept->spool_ = std::move(spool);
            kept->slot_ = slot.value();
            return kept;
        }
        std::cerr << "[预览页暂存失败] " << slot.error() << std::endl;
    }
    kept->held_ = std::move(pdf);
    return kept;
}

SheetPdf::~SheetPdf() {
    if (spool_) spool_->remove(slot_);
}

Result<QByteArray> SheetPdf::bytes() const {
    if (!spool_) return held_;
    auto read = spool_->get(slot_);
    if (!read) return Error{"预览页暂存文件读取失败: " + read.error()};
    return read;
}

}  // namespace fp
