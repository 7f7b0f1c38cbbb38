#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>
#include <memory>

#include "core/common/result.h"
#include "engine/invoice_document.h"

// The readers behind openInvoiceDocument, one per document kind.
namespace fp::engine::detail {

inline constexpr char kEmptyFileText[] = "文件内容为空";
inline constexpr char kPageTooLargeText[] = "页面尺寸过大，无法生成预览";
inline constexpr char kPageSizeInvalidText[] = "页面尺寸无效，无法生成预览";
inline constexpr char kRenderFailedText[] = "页面渲染失败";

Result<std::unique_ptr<InvoiceDocument>> openPdfDocument(const QByteArray& bytes,
                                                         const OpenOptions& options);
Result<std::unique_ptr<InvoiceDocument>> openImageDocument(const QByteArray& bytes,
                                                           const OpenOptions& options);

// Checks a page-image size against the pixel limit; "" when it may be drawn.
const char* pageSizeProblem(QSize size, qint64 maxPagePixels);

// `region` clipped to a page of `pageSize`; empty when nothing of it lies on the page.
QRect clipToPage(const QRect& region, QSize pageSize);

}  // namespace fp::engine::detail
