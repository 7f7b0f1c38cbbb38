#include "app/sheet_store.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QRegularExpression>
#include <QString>
#include <cmath>
#include <set>

namespace fp {
namespace {

// The preview asks for at most this width: a 2.5× zoom on a 2× screen is about 2100 pixels.
constexpr int kMaxSheetWidth = 4200;
constexpr char kSheetPrefix[] = "/sheet/";

}  // namespace

SheetStore::SheetStore(std::size_t keptDocuments)
    : kept_(std::max<std::size_t>(1, keptDocuments)), drawer_([this]() { work(); }) {}

SheetStore::~SheetStore() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    drawer_.join();
}

std::shared_ptr<const SheetStore::Document> SheetStore::add(QByteArray pdf,
                                                            std::vector<Sheet> sheets) {
    auto document = std::make_shared<Document>();
    document->pdf = std::move(pdf);
    document->sheets = std::move(sheets);
    std::lock_guard<std::mutex> lock(mutex_);
    document->name = "sheets-" + std::to_string(++built_);
    documents_.push_back(document);
    while (documents_.size() > kept_) documents_.pop_front();
    return document;
}

std::shared_ptr<const SheetStore::Document> SheetStore::find(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& document : documents_) {
        if (document->name == name) return document;
    }
    return nullptr;
}

void SheetStore::drawSheet(const std::string& key, int width, DrawnHandler done) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        jobs_.push_back([this, key, width, done = std::move(done)]() { done(draw(key, width)); });
    }
    wake_.notify_one();
}

void SheetStore::work() {
    while (true) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this]() { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

Result<QByteArray> SheetStore::draw(const std::string& key, int width) {
    std::shared_ptr<const Document> document;
    int index = -1;
    std::set<std::string> keptNames;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = documents_.rbegin(); it != documents_.rend(); ++it) {
            keptNames.insert((*it)->name);
            for (std::size_t i = 0; index < 0 && i < (*it)->sheets.size(); ++i) {
                if ((*it)->sheets[i].key == key) {
                    document = *it;
                    index = static_cast<int>(i);
                }
            }
        }
    }
    // Renderers of documents no longer kept let their PDF go.
    for (auto it = renderers_.begin(); it != renderers_.end();) {
        it = keptNames.count(it->first) ? std::next(it) : renderers_.erase(it);
    }
    if (!document) return Error{"没有这张预览页"};

    auto& renderer = renderers_[document->name];
    if (!renderer) {
        auto opened = engine::SheetRenderer::open(document->pdf);
        if (!opened) {
            renderers_.erase(document->name);
            return Error{opened.error()};
        }
        renderer = std::move(opened).value();
    }
    const QSizeF points = renderer->pagePoints(index);
    if (points.isEmpty()) return Error{"预览页尺寸无效"};
    const int drawnWidth = std::clamp(width, 1, kMaxSheetWidth);
    const int drawnHeight =
        std::max(1, static_cast<int>(std::lround(drawnWidth * points.height() / points.width())));
    auto image = renderer->render(index, QSize(drawnWidth, drawnHeight));
    if (!image) return Error{image.error()};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // Speed over size: the image lives only while the page shows it. Qt maps compression
    // 0..100 to zlib levels as c * 9 / 91, so 20 is level 1.
    writer.setCompression(20);
    if (!writer.write(image.value())) return Error{"预览页编码失败"};
    return png;
}

std::string SheetStore::imagePath(const std::string& key) {
    return std::string(kSheetPrefix + 1) + key;
}

bool SheetStore::parseImagePath(const std::string& path, std::string& key, int& width) {
    static const QRegularExpression pattern(
        QStringLiteral("^/sheet/([0-9a-f]{1,64})/([1-9][0-9]{0,4})$"));
    const auto match = pattern.match(QString::fromStdString(path));
    if (!match.hasMatch()) return false;
    key = match.captured(1).toStdString();
    width = match.captured(2).toInt();
    return true;
}

}  // namespace fp
