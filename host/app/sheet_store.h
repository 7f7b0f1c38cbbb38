#pragma once

#include <QByteArray>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/common/result.h"
#include "engine/sheet_render.h"

namespace fp {

// The sheet documents built for the page, by name, and the drawing of their sheets for the
// preview. The last few documents are kept, so a print or a save of the document on screen
// finds it even while a newer one is built. Thread-safe.
class SheetStore {
  public:
    struct Sheet {
        // Stays the same for a sheet of the same pages in the same layout, across documents.
        std::string key;
        bool landscape = false;
    };
    struct Document {
        std::string name;
        QByteArray pdf;
        std::vector<Sheet> sheets;
    };
    using DrawnHandler = std::function<void(Result<QByteArray>)>;

    explicit SheetStore(std::size_t keptDocuments = 2);
    // Drops queued drawings and joins the drawing thread: no handler runs after.
    ~SheetStore();
    SheetStore(const SheetStore&) = delete;
    SheetStore& operator=(const SheetStore&) = delete;

    std::shared_ptr<const Document> add(QByteArray pdf, std::vector<Sheet> sheets);
    std::shared_ptr<const Document> find(const std::string& name) const;

    // Draws the newest kept sheet with this key `width` pixels wide, as a PNG, on the store's
    // drawing thread; `done` runs there, once.
    void drawSheet(const std::string& key, int width, DrawnHandler done);

    // The path a sheet's image is served under (without the leading '/'), and back.
    static std::string imagePath(const std::string& key);
    static bool parseImagePath(const std::string& path, std::string& key, int& width);

  private:
    void work();
    Result<QByteArray> draw(const std::string& key, int width);

    const std::size_t kept_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::deque<std::function<void()>> jobs_;
    std::deque<std::shared_ptr<const Document>> documents_;
    std::uint64_t built_ = 0;
    // Used on the drawing thread only.
    std::map<std::string, std::unique_ptr<engine::SheetRenderer>> renderers_;
    std::thread drawer_;
};

}  // namespace fp
