#include "app/app.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <atomic>
#include <iostream>
#include <map>
#include <optional>
#include <set>

#include "app/invoice_json.h"
#include "app/sheet_options.h"
#include "app/workbook_json.h"
#include "core/files/generated_file.h"
#include "core/files/invoice_files.h"
#include "core/files/local_files.h"
#include "core/service/app_operations.h"
#include "core/service/client_config.h"
#include "core/state/preferences.h"
#include "core/state/window_layout.h"
#include "core/state/window_sizing.h"
#include "core/update/installer_launcher.h"
#include "engine/bundle/invoice_bundle.h"
#include "engine/common/on_cores.h"
#include "engine/kinds/document_kind.h"
#include "engine/sheets/sheet_document.h"
#include "engine/sheets/sheet_render.h"

namespace fp {

using shell::Arguments;
using shell::CallResult;
using shell::ParamType;

App::App(engine::IntakeOptions intake) : ready_(readyPromise_.get_future().share()) {
    intake_ = std::make_unique<engine::InvoiceIntake>(
        std::move(intake), [this](const std::string& id, const engine::InvoiceReading& reading) {
            nlohmann::ordered_json json = readingToJson(id, reading);
            json["ledgerKey"] = ledger_.read(id, reading);
            context().emitEvent(kInvoiceReadEvent, json);
            if (batch_) batch_->fileRead();
        });
}
App::~App() = default;

void App::useClient(std::unique_ptr<ServiceClient> client) {
    authClient = std::move(client);
}

ServiceClient& App::client() {
    ready_.wait();
    return *authClient;
}

shell::ShellContext& App::context() {
    ready_.wait();
    return *ctx;
}

void App::startup(shell::ShellContext& shellContext) {
    ctx = &shellContext;
    if (!authClient)
        authClient = std::make_unique<ServiceClient>(buildClientConfig(), HttpClient{});
    readyPromise_.set_value();
    if (!batch_ || batch_->recordsInLedger()) {
        startLedger();
    } else {
        ledger_.keepClosed();
    }
    if (batch_) return;  // no window to place

    std::vector<ScreenInfo> screens;
    for (const auto& screen : ctx->screens()) {
        const QRect& a = screen.area;
        screens.push_back(ScreenInfo{screen.logicalHeight, screen.primary,
                                     Rect{a.x(), a.y(), a.width(), a.height()}});
    }
    const InitialPlacement placement =
        planInitialPlacement(loadWindowLayout(authClient->config().ConfigDir), screens);
    switch (placement.kind) {
        case InitialPlacement::Kind::Remembered:
            ctx->setWindowSize(placement.size.width, placement.size.height);
            ctx->setWindowPosition(placement.x, placement.y);
            break;
        case InitialPlacement::Kind::Computed:
            ctx->setWindowSize(placement.size.width, placement.size.height);
            ctx->centerWindow();
            break;
        case InitialPlacement::Kind::Unchanged:
            break;
    }
}

void App::shutdown(shell::ShellContext& shellContext) {
    // Readings still running stop here, while the window can still take their events.
    std::unique_ptr<engine::InvoiceIntake> intake;
    {
        std::lock_guard<std::mutex> lock(intakeMutex_);
        intake = std::move(intake_);
    }
    intake.reset();
    sheets_.reset();
    ledger_.stop();
    if (!authClient || batch_) return;
    const QSize size = shellContext.windowSize();
    const QPoint position = shellContext.windowPosition();
    const WindowLayout layout{position.x(), position.y(), size.width(), size.height()};
    auto saved = saveWindowLayout(authClient->config().ConfigDir, layout);
    if (!saved) std::cerr << "保存窗口布局失败: " << saved.error() << std::endl;
}

namespace {

// The key of the print settings in the preferences file.
constexpr const char* kPrintSettingsKey = "printing";

CallResult nothing() {
    return std::optional<shell::Json>();
}

template <typename T>
CallResult asJson(const Result<T>& result) {
    if (!result) return Error{result.error()};
    return std::optional<shell::Json>(toJson(result.value()));
}

CallResult asNothing(const Status& status) {
    if (!status) return Error{status.error()};
    return nothing();
}

}  // namespace

template <typename Use>
bool App::withIntake(Use&& use) {
    std::lock_guard<std::mutex> lock(intakeMutex_);
    if (!intake_) return false;
    use(*intake_);
    return true;
}

Status App::takeInvoiceFiles(const Result<InvoiceListing>& listing) {
    if (!listing) return Error{listing.error()};
    // Bundles are opened here, off the window thread, so their entries are listed in their place.
    const engine::IntakeListing files = engine::openBundles(listing.value());
    const bool open = withIntake([&](engine::InvoiceIntake& intake) {
        intake.enqueue(files.files, [&](const std::vector<std::string>& ids) {
            for (std::size_t i = 0; i < ids.size() && i < files.files.size(); ++i) {
                ledger_.listed(ids[i], files.files[i].file.Name);
            }
            const auto announced = listingToJson(files, ids);
            context().emitEvent(kInvoiceListedEvent, announced);
            if (batch_) batch_->listed(announced);
        });
    });
    if (!open) return Error{"程序正在退出"};
    return ok();
}

void App::takeFiles(const std::vector<std::string>& paths) {
    const auto taken = takeInvoiceFiles(listInvoiceFiles(paths, engine::intakeEndings()));
    if (!taken) {
        context().emitEvent(kInvoiceListedEvent, nlohmann::ordered_json{{"error", taken.error()}});
    }
}

void App::takeDrop(shell::ShellContext& shellContext, const QStringList& dropped) {
    std::vector<std::string> paths;
    for (const QString& path : dropped) paths.push_back(path.toStdString());
    shellContext.runInBackground([this, paths]() { takeFiles(paths); });
}

void App::openAtStart(std::vector<std::string> paths) {
    std::lock_guard<std::mutex> lock(startMutex_);
    waitingFiles_ = std::move(paths);
}

void App::takeHandOver(std::vector<std::string> paths) {
    {
        std::lock_guard<std::mutex> lock(startMutex_);
        if (!pageListens_) {
            // The window is coming up anyway; the files wait for the page.
            waitingFiles_.insert(waitingFiles_.end(), paths.begin(), paths.end());
            return;
        }
    }
    context().raiseWindow();
    if (paths.empty()) return;
    context().runInBackground([this, paths]() { takeFiles(paths); });
}

shell::CallResult App::pageReady() {
    std::vector<std::string> waiting;
    {
        std::lock_guard<std::mutex> lock(startMutex_);
        if (pageListens_) return nothing();  // a second question changes nothing
        pageListens_ = true;
        waiting.swap(waitingFiles_);
    }
    if (!batch_) {
        if (!waiting.empty()) takeFiles(waiting);
        return nothing();
    }
    // Listed here, so the listing reaches the page before the answer does.
    const auto taken =
        takeInvoiceFiles(listInvoiceFiles(batch_->inputs(), engine::intakeEndings()));
    if (!taken) {
        batch_->failed(taken.error());
        context().quit();
        return Error{taken.error()};
    }
    return std::optional<shell::Json>(shell::Json{{"batch", batch_->job()}});
}

void App::provideMadeContent(const QString& path,
                             std::function<void(std::optional<shell::MadeContent>)> respond) {
    // Nobody looks at a batch's preview: its sheets are saved, never drawn.
    if (batch_) return respond(std::nullopt);
    std::string key;
    int width = 0;
    if (!SheetStore::parseImagePath(path.toStdString(), key, width)) {
        respond(std::nullopt);
        return;
    }
    sheets_->drawSheet(key, width, [respond, path](Result<QByteArray> png) {
        if (!png) {
            if (png.error() == SheetStore::kNotWantedText) return respond(std::nullopt);
            std::cerr << "[预览生成失败] " << path.toStdString() << " " << png.error() << std::endl;
            respond(std::nullopt);
            return;
        }
        respond(shell::MadeContent{"image/png", png.value()});
    });
}

CallResult App::buildSheets(const std::vector<std::string>& askedIds, const std::string& layoutText,
                            bool showDivider) {
    auto options = sheetOptionsFrom(layoutText);
    if (!options) return Error{options.error()};
    std::lock_guard<std::mutex> building(buildMutex_);
    engine::SheetRequest request;
    request.layout = withSwitches(options.value().layout, options.value(), showDivider);
    request.byKind = options.value().byKind;
    for (engine::SheetKind kind :
         {engine::SheetKind::Invoice, engine::SheetKind::Ticket, engine::SheetKind::FullPage}) {
        const auto chosen = options.value().kindLayouts.find(kind);
        request.kindLayouts[kind] = withSwitches(chosen != options.value().kindLayouts.end()
                                                     ? chosen->second
                                                     : engine::defaultKindLayout(kind),
                                                 options.value(), showDivider);
    }
    request.summary = options.value().summary;
    // Each file once, in the order first named.
    std::vector<std::string> ids;
    std::set<std::string> seen;
    for (const std::string& id : askedIds) {
        if (seen.insert(id).second) ids.push_back(id);
    }
    // Per entry of the request its file; per page of the request its file and page number.
    std::vector<std::string> entryIds;
    std::vector<std::pair<std::string, int>> pageOwners;
    // Every file left off the sheets, with why: the page takes it off and says so, rather than
    // show it ready while the printout lacks it or has a blank slot in its place.
    nlohmann::ordered_json failed = nlohmann::ordered_json::array();
    std::set<std::string> failedIds;
    const auto fail = [&](const std::string& id, const std::string& reason) {
        if (failedIds.insert(id).second) failed.push_back({{"id", id}, {"error", reason}});
    };
    std::optional<Error> unknown;
    const bool open = withIntake([&](engine::InvoiceIntake& intake) {
        for (const std::string& id : ids) {
            if (!intake.holds(id)) {
                unknown = Error{"预览中有已移除的发票文件: " + id};
                return;
            }
        }
        for (const std::string& id : ids) {
            const auto known = options.value().invoices.find(id);
            const bool joins = known != options.value().invoices.end() &&
                               !known->second.partOf.empty() && !entryIds.empty() &&
                               entryIds.back() == known->second.partOf;
            // Only an invoice whose kind no code tells is opened to lay it out by kind; the
            // others' bytes are fetched for the sheets that are built, below.
            const bool kindByPage =
                request.byKind && !joins &&
                (known == options.value().invoices.end() || known->second.invoiceType.empty());
            auto source = kindByPage ? intake.source(id) : intake.outline(id);
            if (!source) {
                fail(id, source.error());
                continue;
            }
            if (!joins) {
                engine::SheetEntry entry;
                if (known != options.value().invoices.end()) {
                    entry.invoiceType = known->second.invoiceType;
                    entry.summary = known->second.row;
                }
                request.entries.push_back(std::move(entry));
                entryIds.push_back(id);
            }
            for (int page = 0; page < source.value().pageCount; ++page) {
                request.entries.back().pages.push_back(
                    {source.value().bytes, source.value().kind, page});
                pageOwners.emplace_back(id, page);
            }
        }
    });
    if (!open) return Error{"程序正在退出"};
    if (unknown) return *unknown;

    engine::DocumentPlan plan = engine::planSheets(request);
    request.entries.clear();
    for (const std::string& note : plan.notes) std::cerr << note << std::endl;

    nlohmann::ordered_json order = nlohmann::ordered_json::array();
    for (std::size_t entry : plan.order) order.push_back(entryIds.at(entry));
    // The summary sheets change with every invoice's row: their key names all of it.
    const std::string summaryLook = "summary|" + std::string(layoutText) + "|" + order.dump();
    // A sheet of the same look and pages is the one a kept document has, bytes and all: only
    // the others are built.
    std::vector<SheetStore::Sheet> sheets;
    std::vector<const engine::SheetPlan*> toBuild;
    std::vector<std::size_t> toBuildAt;
    for (std::size_t i = 0; i < plan.sheets.size(); ++i) {
        engine::SheetPlan& planned = plan.sheets[i];
        std::vector<std::string> pageNames;
        for (const engine::SheetPlan::Slot& slot : planned.pages) {
            const auto& [id, page] = pageOwners.at(slot.position);
            pageNames.push_back(id + "#" + std::to_string(page) + "#" + slot.label);
        }
        const std::string look = planned.summaryPdf ? summaryLook + "|" + std::to_string(i)
                                                    : layoutToJson(planned.layout).dump();
        const std::string key = SheetStore::sheetKey(look, pageNames);
        if (auto kept = sheets_->sheet(key)) {
            sheets.push_back(std::move(*kept));
            continue;
        }
        const engine::SheetFrame frame = engine::sheetFrame(planned.layout);
        sheets.push_back({key, frame.landscape, frame.widthPoints, frame.heightPoints, {}, {}});
        toBuild.push_back(&planned);
        toBuildAt.push_back(i);
    }
    // Each sheet fetches its files just before it is built (from memory, the spool or their
    // bundle) and lets them go after, and goes to the spool as soon as it is built: a build of
    // hundreds of sheets (a large drop read at once) holds only the sheets at work. Into an
    // empty preview, its first sheet is what the user waits for: it is built past the readers.
    // Later sheets come in below what is shown, and leave the cores to the readers.
    std::vector<Result<engine::SheetDocument>> built(toBuild.size(), Error{""});
    std::vector<std::shared_ptr<const SheetPdf>> keptPdfs(toBuild.size());
    std::vector<std::vector<std::pair<std::string, std::string>>> missing(toBuild.size());
    std::atomic<bool> closing{false};
    engine::runOnCores(
        toBuild.size(),
        [&](std::size_t k) {
            engine::SheetPlan& planned = plan.sheets[toBuildAt[k]];
            const bool stillOpen = withIntake([&](engine::InvoiceIntake& intake) {
                std::map<std::string, std::shared_ptr<const QByteArray>> fetched;
                for (engine::SheetPlan::Slot& slot : planned.pages) {
                    if (slot.source.bytes) continue;
                    const std::string& id = pageOwners.at(slot.position).first;
                    auto known = fetched.find(id);
                    if (known == fetched.end()) {
                        auto source = intake.source(id);
                        // No bytes: the slot stays blank and the file is named failed.
                        if (!source) missing[k].emplace_back(id, source.error());
                        known = fetched.emplace(id, source ? source.value().bytes : nullptr).first;
                    }
                    slot.source.bytes = known->second;
                }
            });
            if (!stillOpen) {
                closing = true;
                return;
            }
            Result<engine::SheetDocument> made = engine::buildSheet(planned);
            for (engine::SheetPlan::Slot& slot : planned.pages) slot.source.bytes.reset();
            if (made) keptPdfs[k] = sheets_->keepPdf(std::move(made.value().pdf));
            built[k] = std::move(made);
        },
        sheets_->showsNothing() ? 1 : 0);
    if (closing) return Error{"程序正在退出"};
    for (const auto& sheetMissing : missing) {
        for (const auto& [id, reason] : sheetMissing) fail(id, reason);
    }
    for (std::size_t k = 0; k < built.size(); ++k) {
        if (!built[k]) return Error{built[k].error()};
        engine::SheetDocument& made = built[k].value();
        for (const std::string& note : made.notes) std::cerr << note << std::endl;
        const engine::SheetPlan& planned = *toBuild[k];
        SheetStore::Sheet& sheet = sheets[toBuildAt[k]];
        sheet.pdf = std::move(keptPdfs[k]);
        // By cell: the same sheet may stand elsewhere in a later document.
        for (const auto& unplaced : made.unplaced) {
            for (std::size_t cell = 0; cell < planned.pages.size(); ++cell) {
                if (planned.pages[cell].position == unplaced.position) {
                    sheet.unplaced.emplace_back(cell, unplaced.reason);
                }
            }
        }
    }
    built.clear();

    nlohmann::ordered_json shown = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < plan.sheets.size(); ++i) {
        const engine::SheetPlan& planned = plan.sheets[i];
        const SheetStore::Sheet& sheet = sheets[i];
        // A page that could not be placed fails its whole file.
        for (const auto& [cell, reason] : sheet.unplaced) {
            fail(pageOwners.at(planned.pages.at(cell).position).first, reason);
        }
        nlohmann::ordered_json pages = nlohmann::ordered_json::array();
        for (const engine::SheetPlan::Slot& slot : planned.pages) {
            const auto& [id, page] = pageOwners.at(slot.position);
            pages.push_back({{"id", id}, {"page", page + 1}, {"label", slot.label}});
        }
        nlohmann::ordered_json item{{"src", SheetStore::imagePath(sheet.key)},
                                    {"orientation", sheet.landscape ? "landscape" : "portrait"},
                                    {"width", sheet.widthPoints},
                                    {"height", sheet.heightPoints},
                                    {"pages", std::move(pages)}};
        if (planned.summaryPdf) item["summary"] = true;
        shown.push_back(std::move(item));
    }
    plan.sheets.clear();  // the sources' bytes go once the sheets hold what they need
    // The files on the sheets, which the ledger records when the document leaves.
    std::vector<std::string> placedIds;
    for (const auto& [id, page] : pageOwners) {
        if (!failedIds.count(id) && (placedIds.empty() || placedIds.back() != id)) {
            placedIds.push_back(id);
        }
    }
    const auto kept = sheets_->add(std::move(sheets), std::move(placedIds));
    return std::optional<shell::Json>(shell::Json{{"document", kept->name},
                                                  {"sheets", std::move(shown)},
                                                  {"failed", std::move(failed)},
                                                  {"order", std::move(order)}});
}

namespace {

// The sheets of a document joined as one PDF, for a save: the bytes one build of them all gives.
Result<QByteArray> joinedDocument(const SheetStore::Document& document) {
    if (document.sheets.empty()) return QByteArray();
    return engine::joinSheets(document.sheets.size(), [&document](std::size_t i) {
        return document.sheets[i].pdf->bytes();
    });
}

}  // namespace

CallResult App::printSheets(const std::string& name) {
    const auto document = sheets_->find(name);
    if (!document) return Error{"预览已更新，请重新打印"};
    if (document->sheets.empty()) return nothing();
    shell::PrintJob job;
    job.pageCount = static_cast<int>(document->sheets.size());
    job.landscape = [document](int index) { return document->sheets.at(index).landscape; };
    job.pagePoints = [document](int index) {
        const SheetStore::Sheet& sheet = document->sheets.at(index);
        return QSizeF(sheet.widthPoints, sheet.heightPoints);
    };
    // Each sheet is drawn from its own PDF, its renderer made on the painting thread and let go
    // there once the next sheet is drawn or the print ends.
    job.open = [document]() -> Result<shell::DrawPage> {
        auto firstBytes = document->sheets.at(0).pdf->bytes();
        if (!firstBytes) return Error{firstBytes.error()};
        auto first = engine::SheetRenderer::open(firstBytes.value());
        if (!first) return Error{first.error()};
        auto current = std::make_shared<std::pair<int, std::unique_ptr<engine::SheetRenderer>>>(
            0, std::move(first).value());
        return shell::DrawPage([document, current](int index, QSize size) {
            if (current->first != index) {
                current->second.reset();
                current->first = -1;
                auto bytes = document->sheets.at(index).pdf->bytes();
                if (!bytes) return QImage();
                auto opened = engine::SheetRenderer::open(bytes.value());
                if (!opened) return QImage();
                *current = {index, std::move(opened).value()};
            }
            auto image = current->second->render(0, size);
            return image ? image.value() : QImage();
        });
    };
    job.progress = [this](int done, int total) {
        context().emitEvent("print:progress", {{"done", done}, {"total", total}});
    };
    std::string printerName;
    job.printedOn = [&printerName](const std::string& name) { printerName = name; };
    // Answers once the job has ended, so the page shows it printing until then.
    auto printed = context().printDocument(std::move(job));
    if (!printed) return Error{printed.error()};
    if (printed.value() == shell::PrintOutcome::Printed) {
        recordLedger(ledger::event::kPrinted, document->fileIds,
                     {printerName, static_cast<std::int64_t>(document->sheets.size()), "", ""});
    }
    return nothing();
}

CallResult App::saveSheets(const std::string& name, const std::string& defaultName) {
    const auto document = sheets_->find(name);
    if (!document) return Error{"预览已更新，请重新下载"};
    // Joined once the user has chosen where, and let go once written.
    auto saved = saveMadeBytesAs(
        context().dialogs(), [document]() { return joinedDocument(*document); }, defaultName,
        "pdf");
    if (!saved) return Error{saved.error()};
    if (!saved.value().empty()) {
        recordLedger(ledger::event::kSaved, document->fileIds,
                     {"", {}, baseName(saved.value()), ""});
    }
    return nothing();
}

CallResult App::saveWorkbook(const std::string& json, const std::string& defaultName,
                             const std::vector<std::string>& fileIds) {
    auto sheets = workbookFromJson(json);
    if (!sheets) return Error{sheets.error()};
    auto bytes = writeWorkbook(sheets.value());
    if (!bytes) {
        // The library's words are English and name its internals: the user gets ours.
        std::cerr << "[发票统计表生成失败] " << bytes.error() << std::endl;
        return Error{"发票统计表生成失败，请重试"};
    }
    auto saved =
        saveFileBytesAs(context().dialogs(), bytes.value().toStdString(), defaultName, "xlsx");
    if (!saved) return Error{saved.error()};
    if (!saved.value().empty()) {
        recordLedger(ledger::event::kExported, fileIds, {"", {}, baseName(saved.value()), ""});
    }
    return nothing();
}

UpdateHost App::updateHost() {
    UpdateHost host;
    host.emitEvent = [this](const std::string& name, const nlohmann::ordered_json& payload) {
        context().emitEvent(name, payload);
    };
    host.quit = [this]() { context().quit(); };
    host.executablePath = []() -> Result<std::string> {
        const QString path = QCoreApplication::applicationFilePath();
        if (path.isEmpty()) return Error{"cannot determine the executable path"};
        return path.toStdString();
    };
    host.processId = []() { return static_cast<std::int64_t>(QCoreApplication::applicationPid()); };
    host.launcher = installerLauncher_ ? installerLauncher_ : makePlatformInstallerLauncher();
    host.stopRequested = [this]() { return context().stopRequested(); };
    host.runInBackground = [this](std::function<void()> work) {
        context().runInBackground(std::move(work));
    };
    return host;
}

void App::registerOperations(shell::OperationRegistry& registry) {
    registry.add({"OpenInvoiceFiles", {}, [this](const Arguments&) -> CallResult {
                      return asNothing(takeInvoiceFiles(
                          openInvoiceFiles(context().dialogs(), engine::intakeEndings())));
                  }});
    registry.add({"ReleaseInvoiceFiles", {ParamType::TextList}, [this](const Arguments& args) {
                      withIntake(
                          [&](engine::InvoiceIntake& intake) { intake.release(args.textList(0)); });
                      ledger_.released(args.textList(0));
                      return nothing();
                  }});
    registry.add({"SaveGeneratedFile",
                  {ParamType::Text, ParamType::Text, ParamType::Text},
                  [this](const Arguments& args) {
                      return asNothing(saveGeneratedFile(context().dialogs(), args.text(0),
                                                         args.text(1), args.text(2)));
                  }});
    registry.add({"BuildSheets",
                  {ParamType::TextList, ParamType::Text, ParamType::Flag},
                  [this](const Arguments& args) {
                      return buildSheets(args.textList(0), args.text(1), args.flag(2));
                  }});
    registry.add({"PinSheetDocument", {ParamType::Text}, [this](const Arguments& args) {
                      if (!sheets_->pin(args.text(0))) return CallResult(Error{"预览已更新"});
                      return nothing();
                  }});
    registry.add({"PrintPreviewWindow", {ParamType::Text}, [this](const Arguments& args) {
                      return printSheets(args.text(0));
                  }});
    registry.add(
        {"SaveSheetDocument", {ParamType::Text, ParamType::Text}, [this](const Arguments& args) {
             return saveSheets(args.text(0), args.text(1));
         }});
    registerLedgerOperations(registry);
    registry.add({"PageReady", {}, [this](const Arguments&) { return pageReady(); }});
    registry.add({"FinishBatch", {ParamType::Text}, [this](const Arguments& args) -> CallResult {
                      if (!batch_) return Error{"没有正在运行的批处理"};
                      batch_->finished(args.text(0));
                      context().quit();
                      return nothing();
                  }});
    // The files of the listed invoices come along: the ledger records them once saved.
    registry.add({"SaveWorkbook",
                  {ParamType::Text, ParamType::Text, ParamType::TextList},
                  [this](const Arguments& args) {
                      return saveWorkbook(args.text(0), args.text(1), args.textList(2));
                  }});
    // The print settings the page keeps: one key of the preferences file, as JSON text.
    registry.add({"LoadPrintSettings", {}, [this](const Arguments&) -> CallResult {
                      auto loaded = loadPreference(client().config().ConfigDir, kPrintSettingsKey);
                      if (!loaded) return Error{loaded.error()};
                      if (!loaded.value()) return nothing();
                      return std::optional<shell::Json>(*loaded.value());
                  }});
    registry.add(
        {"SavePrintSettings", {ParamType::Text}, [this](const Arguments& args) -> CallResult {
             const auto value = nlohmann::ordered_json::parse(args.text(0), nullptr, false);
             if (value.is_discarded() || !value.is_object()) {
                 return Error{"打印设置无效"};
             }
             return asNothing(
                 savePreference(client().config().ConfigDir, kPrintSettingsKey, value));
         }});
    registry.add({"CheckAppUpdate", {}, [this](const Arguments&) {
                      return asJson(checkAppUpdate(client()));
                  }});
    registry.add({"StartAppUpdate", {ParamType::Text}, [this](const Arguments& args) {
                      return asNothing(startAppUpdate(client(), updateHost(), args.text(0)));
                  }});
    registry.add({"SubmitWish", {ParamType::Text, ParamType::Text}, [this](const Arguments& args) {
                      return asNothing(submitWish(client(), args.text(0), args.text(1)));
                  }});
}

}  // namespace fp
