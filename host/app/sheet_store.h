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
#include "engine/sheets/sheet_render.h"

namespace fp {

// The sheet documents built for the page, by name, and the drawing of their sheets for the
// preview. Two documents are kept: the one the page shows (pinned), so a print or a save of it
// always finds it, and the newest, which the page is about to show or drop. Thread-safe.
class SheetStore {
  public:
    struct Sheet {
        // Stays the same for a sheet of the same pages in the same layout, across documents.
        std::string key;
        bool landscape = false;
        // The paper in points, as shown.
        double widthPoints = 0;
        double heightPoints = 0;
    };
    struct Document {
        std::string name;
        QByteArray pdf;
        std::vector<Sheet> sheets;
        // The files whose pages are on the sheets, each once.
        std::vector<std::string> fileIds;
    };
    using DrawnHandler = std::function<void(Result<QByteArray>)>;

    // `held`: nothing is drawn until startDrawing() (tests line asks up first).
    explicit SheetStore(bool held = false);
    void startDrawing();
    // Answers queued drawings with an error and joins the drawing thread: no handler runs after.
    ~SheetStore();
    SheetStore(const SheetStore&) = delete;
    SheetStore& operator=(const SheetStore&) = delete;

    // Keeps a new document; the one before it goes unless it is pinned.
    std::shared_ptr<const Document> add(QByteArray pdf, std::vector<Sheet> sheets,
                                        std::vector<std::string> fileIds = {});
    std::shared_ptr<const Document> find(const std::string& name) const;
    // The page shows this document: it stays until another is pinned. False when it is gone.
    bool pin(const std::string& name);

    // Draws the newest kept sheet with this key `width` pixels wide (at most kMaxSheetWidth),
    // as a PNG, on the store's drawing thread; `done` runs there, once. The newest asks are
    // drawn first; an ask for a key and width already waiting joins it; asks for sheets no kept
    // document has, or for another width of a sheet asked for since, are answered with an
    // error without drawing.
    void drawSheet(const std::string& key, int width, DrawnHandler done);
    static constexpr int kMaxSheetWidth = 4200;
    // The error of an ask dropped because the page no longer wants it.
    static constexpr char kNotWantedText[] = "预览页已不再需要";

    // Names a sheet by what is on it (its look: the layout with its lines and numbering, and
    // its pages as "file#page", or the summary form's text), so an unchanged sheet keeps its
    // key, and its image, across builds.
    static std::string sheetKey(const std::string& look, const std::vector<std::string>& pages);

    // The path a sheet's image is served under (without the leading '/'), and back.
    static std::string imagePath(const std::string& key);
    static bool parseImagePath(const std::string& path, std::string& key, int& width);

  private:
    struct Ask {
        std::string key;
        int width = 0;
        std::vector<DrawnHandler> handlers;
    };

    void work();
    // Under the lock: keeps the pinned and the newest document only.
    void dropUnwanted();
    bool isKeptKey(const std::string& key) const;
    Result<QByteArray> draw(const std::string& key, int width);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool held_ = false;
    std::deque<Ask> asks_;  // newest last
    std::deque<std::shared_ptr<const Document>> documents_;
    std::string pinned_;
    std::uint64_t built_ = 0;
    // Used on the drawing thread only.
    std::map<std::string, std::unique_ptr<engine::SheetRenderer>> renderers_;
    std::thread drawer_;
};

}  // namespace fp
