#include "app/sheet_store.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QImageWriter>
#include <QRegularExpression>
#include <QString>
#include <algorithm>
#include <cmath>
#include <set>

namespace fp {
namespace {

constexpr char kSheetPrefix[] = "/sheet/";
constexpr char kNoSuchSheetText[] = "没有这张预览页";
constexpr char kClosingText[] = "程序正在退出";

}  // namespace

SheetStore::SheetStore(bool held) : held_(held), drawer_([this]() { work(); }) {}

void SheetStore::startDrawing() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = false;
    }
    wake_.notify_all();
}

std::string SheetStore::sheetKey(const std::string& look, const std::vector<std::string>& pages) {
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(QByteArray::fromStdString(look));
    for (const std::string& page : pages) {
        // A length before each part, so no two lists of parts hash alike.
        hash.addData("|" + QByteArray::number(static_cast<qsizetype>(page.size())) + ":");
        hash.addData(QByteArray::fromStdString(page));
    }
    return hash.result().toHex().left(32).toStdString();
}

SheetStore::~SheetStore() {
    std::deque<Ask> left;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        left.swap(asks_);
    }
    wake_.notify_all();
    drawer_.join();
    // Whoever waits for an answer gets one.
    for (Ask& ask : left) {
        for (auto& handler : ask.handlers) handler(Error{kClosingText});
    }
}

std::shared_ptr<const SheetPdf> SheetStore::keepPdf(QByteArray pdf) {
    return SheetPdf::keep(std::move(pdf), spool_);
}

std::shared_ptr<const SheetStore::Document> SheetStore::add(std::vector<Sheet> sheets,
                                                            std::vector<std::string> fileIds) {
    auto document = std::make_shared<Document>();
    document->sheets = std::move(sheets);
    document->fileIds = std::move(fileIds);
    std::lock_guard<std::mutex> lock(mutex_);
    document->name = "sheets-" + std::to_string(++built_);
    documents_.push_back(document);
    dropUnwanted();
    return document;
}

bool SheetStore::pin(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool known = std::any_of(documents_.begin(), documents_.end(),
                                   [&](const auto& document) { return document->name == name; });
    if (!known) return false;
    pinned_ = name;
    dropUnwanted();
    return true;
}

bool SheetStore::showsNothing() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::none_of(documents_.begin(), documents_.end(), [&](const auto& document) {
        return document->name == pinned_ && !document->sheets.empty();
    });
}

void SheetStore::dropUnwanted() {
    const std::string newest = documents_.empty() ? std::string() : documents_.back()->name;
    documents_.erase(std::remove_if(documents_.begin(), documents_.end(),
                                    [&](const auto& document) {
                                        return document->name != pinned_ &&
                                               document->name != newest;
                                    }),
                     documents_.end());
}

std::optional<SheetStore::Sheet> SheetStore::sheet(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = documents_.rbegin(); it != documents_.rend(); ++it) {
        for (const Sheet& sheet : (*it)->sheets) {
            if (sheet.key == key) return sheet;
        }
    }
    return std::nullopt;
}

std::shared_ptr<const SheetStore::Document> SheetStore::find(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& document : documents_) {
        if (document->name == name) return document;
    }
    return nullptr;
}

void SheetStore::drawSheet(const std::string& key, int width, DrawnHandler done) {
    width = std::clamp(width, 1, kMaxSheetWidth);
    std::vector<Ask> unwanted;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!stopping_) {
            auto same = std::find_if(asks_.begin(), asks_.end(), [&](const Ask& ask) {
                return ask.key == key && ask.width == width;
            });
            if (same != asks_.end()) {
                // Asked again: joins the waiting ask in its place.
                same->handlers.push_back(std::move(done));
            } else {
                // Another width of this sheet waiting was asked for before a zoom step.
                for (auto it = asks_.begin(); it != asks_.end();) {
                    if (it->key == key) {
                        unwanted.push_back(std::move(*it));
                        it = asks_.erase(it);
                    } else {
                        ++it;
                    }
                }
                asks_.push_back(Ask{key, width, {}});
                asks_.back().handlers.push_back(std::move(done));
            }
            wake_.notify_one();
            done = nullptr;
        }
    }
    for (Ask& ask : unwanted) {
        for (auto& handler : ask.handlers) handler(Error{kNotWantedText});
    }
    if (done) done(Error{kClosingText});
}

void SheetStore::work() {
    while (true) {
        Ask ask;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this]() { return stopping_ || (!held_ && !asks_.empty()); });
            if (stopping_) return;
            ask = std::move(asks_.front());
            asks_.pop_front();
        }
        // Sheets of documents let go meanwhile are answered without a drawing.
        const Result<QByteArray> png = draw(ask.key, ask.width);
        for (auto& handler : ask.handlers) handler(png);
    }
}

Result<QByteArray> SheetStore::draw(const std::string& key, int width) {
    std::optional<Sheet> found;
    std::set<std::string> keptKeys;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = documents_.rbegin(); it != documents_.rend(); ++it) {
            for (const Sheet& sheet : (*it)->sheets) {
                keptKeys.insert(sheet.key);
                if (!found && sheet.key == key) found = sheet;
            }
        }
    }
    // Renderers of sheets no longer kept let their PDF go.
    renderers_.erase(std::remove_if(renderers_.begin(), renderers_.end(),
                                    [&](const auto& kept) { return !keptKeys.count(kept.first); }),
                     renderers_.end());
    if (!found || !found->pdf) return Error{kNoSuchSheetText};

    auto known = std::find_if(renderers_.begin(), renderers_.end(),
                              [&](const auto& kept) { return kept.first == key; });
    std::unique_ptr<engine::SheetRenderer> opened;
    if (known != renderers_.end()) {
        opened = std::move(known->second);
        renderers_.erase(known);
    } else {
        auto bytes = found->pdf->bytes();
        if (!bytes) return Error{bytes.error()};
        auto made = engine::SheetRenderer::open(bytes.value());
        if (!made) return Error{made.error()};
        opened = std::move(made).value();
    }
    renderers_.emplace_back(key, std::move(opened));
    if (renderers_.size() > kKeptRenderers) renderers_.pop_front();
    const engine::SheetRenderer& renderer = *renderers_.back().second;
    const QSizeF points = renderer.pagePoints(0);
    if (points.isEmpty()) return Error{"预览页尺寸无效"};
    const int drawnWidth = std::clamp(width, 1, kMaxSheetWidth);
    const int drawnHeight =
        std::max(1, static_cast<int>(std::lround(drawnWidth * points.height() / points.width())));
    auto image = renderer.render(0, QSize(drawnWidth, drawnHeight));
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
