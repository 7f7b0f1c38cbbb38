#pragma once

#include <QByteArray>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/sheet_pdf.h"
#include "core/common/result.h"
#include "engine/sheets/sheet_render.h"

namespace fp {

// The sheet documents built for the page, by name, and the drawing of their sheets for the
// preview. A document is its sheets, each a one-page PDF of its own that every document showing
// the same sheet shares, so a new document costs only the sheets it changes. Two documents are
// kept: the one the page shows (pinned), so a print or a save of it always finds it, and the
// newest, which the page is about to show or drop. Thread-safe.
class SheetStore {
  public:
    struct Sheet {
        // Stays the same for a sheet of the same pages in the same layout, across documents.
        std::string key;
        bool landscape = false;
        // The paper in points, as shown.
        double widthPoints = 0;
        double heightPoints = 0;
        // The sheet alone, as engine::buildSheet() made it; joined with the others for a save.
        std::shared_ptr<const SheetPdf> pdf;
        // Its pages that could not be placed, by their cell on it, with the reason.
        std::vector<std::pair<std::size_t, std::string>> unplaced;
    };
    struct Document {
        std::string name;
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

    // A sheet just built, kept in the store's spool for the documents that show it.
    std::shared_ptr<const SheetPdf> keepPdf(QByteArray pdf);

    // Keeps a new document; the one before it goes unless it is pinned.
    std::shared_ptr<const Document> add(std::vector<Sheet> sheets,
                                        std::vector<std::string> fileIds = {});
    std::shared_ptr<const Document> find(const std::string& name) const;
    // The sheet of this key in a kept document, for the next document to take as it is.
    std::optional<Sheet> sheet(const std::string& key) const;
    // The page shows this document: it stays until another is pinned. False when it is gone.
    bool pin(const std::string& name);
    // The preview is empty: nothing shown yet, or a document without sheets.
    bool showsNothing() const;

    // Draws the newest kept sheet with this key `width` pixels wide (at most kMaxSheetWidth),
    // as a PNG, on the store's drawing thread; `done` runs there, once. Asks are drawn in the
    // order they came, which is the order the page shows its sheets in as they fill in (newest
    // first would starve the first sheet while later ones keep coming); an ask for a key and
    // width already waiting joins it; an ask for another width of a waiting sheet (a zoom step)
    // answers the older one at once, and asks for sheets no kept document has are answered
    // when their turn comes, with an error and without drawing.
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
    Result<QByteArray> draw(const std::string& key, int width);
    // Renderers of the sheets drawn last, newest last: a zoom or a scroll back redraws them
    // without opening them again.
    static constexpr std::size_t kKeptRenderers = 8;

    // Outlives the store while a print or a save still holds its sheets.
    const std::shared_ptr<engine::ByteSpool> spool_ = std::make_shared<engine::ByteSpool>();
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool held_ = false;
    std::deque<Ask> asks_;  // oldest first
    std::deque<std::shared_ptr<const Document>> documents_;
    std::string pinned_;
    std::uint64_t built_ = 0;
    // Used on the drawing thread only.
    std::deque<std::pair<std::string, std::unique_ptr<engine::SheetRenderer>>> renderers_;
    std::thread drawer_;
};

}  // namespace fp
