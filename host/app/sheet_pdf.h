#pragma once

#include <QByteArray>
#include <cstdint>
#include <memory>

#include "core/common/result.h"
#include "engine/intake/byte_spool.h"

namespace fp {

// A built sheet's PDF, kept on disk in a spool: a thousand invoices make five hundred sheets of
// a few hundred kilobytes each, and the preview draws a few of them at a time while a print or
// a save reads them one after another. A sheet the spool cannot take stays in memory. The
// spooled copy goes with the last holder. Thread-safe.
class SheetPdf {
  public:
    // `spool` null: kept in memory.
    static std::shared_ptr<const SheetPdf> keep(QByteArray pdf,
                                                std::shared_ptr<engine::ByteSpool> spool);
    ~SheetPdf();
    SheetPdf(const SheetPdf&) = delete;
    SheetPdf& operator=(const SheetPdf&) = delete;

    Result<QByteArray> bytes() const;
    bool inMemory() const { return !held_.isNull(); }

  private:
    SheetPdf() = default;

    std::shared_ptr<engine::ByteSpool> spool_;
    std::uint64_t slot_ = 0;
    QByteArray held_;
};

}  // namespace fp
