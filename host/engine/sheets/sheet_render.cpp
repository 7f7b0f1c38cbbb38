#include "engine/sheets/sheet_render.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfDocument>

#include "engine/common/drawing_turns.h"

namespace fp::engine {

namespace {

constexpr char kEmptyDocumentText[] = "合并PDF内容为空";
constexpr char kUnreadableDocumentText[] = "合并PDF无法打开";
constexpr char kRenderFailedText[] = "页面渲染失败";

class QtSheetRenderer final : public SheetRenderer {
  public:
    explicit QtSheetRenderer(QByteArray pdf) : bytes_(std::move(pdf)), buffer_(&bytes_) {}

    bool load() {
        if (!buffer_.open(QIODevice::ReadOnly)) return false;
        // The screen and the printer wait for these: they go before any file being read.
        const DrawingTurn turn(kShownDrawingRank);
        document_.load(&buffer_);
        return document_.status() == QPdfDocument::Status::Ready;
    }

    int pageCount() const override { return document_.pageCount(); }

    QSizeF pagePoints(int index) const override {
        return index >= 0 && index < pageCount() ? document_.pagePointSize(index) : QSizeF();
    }

    Result<QImage> render(int index, QSize size) const override {
        if (index < 0 || index >= pageCount() || size.isEmpty()) return Error{kRenderFailedText};
        QPdfDocumentRenderOptions options;
        options.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Annotations);
        QImage drawn;
        {
            const DrawingTurn turn(kShownDrawingRank);
            drawn = document_.render(index, size, options);
        }
        if (drawn.isNull() || drawn.size() != size) return Error{kRenderFailedText};
        // Qt PDF leaves the paper transparent; lay the page on white.
        QImage page(size, QImage::Format_RGB32);
        if (page.isNull()) return Error{kRenderFailedText};
        page.fill(Qt::white);
        QPainter painter(&page);
        painter.drawImage(QPoint(0, 0), drawn);
        painter.end();
        return page;
    }

  private:
    QByteArray bytes_;
    QBuffer buffer_;
    // QPdfDocument::render is not const, though drawing changes nothing a caller can see.
    mutable QPdfDocument document_;
};

}  // namespace

Result<std::unique_ptr<SheetRenderer>> SheetRenderer::open(const QByteArray& pdf) {
    if (pdf.isEmpty()) return Error{kEmptyDocumentText};
    auto renderer = std::make_unique<QtSheetRenderer>(pdf);
    if (!renderer->load()) return Error{kUnreadableDocumentText};
    return std::unique_ptr<SheetRenderer>(std::move(renderer));
}

}  // namespace fp::engine
