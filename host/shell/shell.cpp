#include "shell/shell.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPrinter>
#include <QScreen>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWindow>
#include <stdexcept>
#include <thread>

#include "shell/bridge.h"
#include "shell/page_scheme.h"
#include "shell/qt_dialogs.h"
#include "shell/web_view.h"
#include "shell/window_thread.h"

namespace fp::shell {
namespace {

// QWidget::setWindowFlag re-creates the native window, hiding and showing it again: a flicker
// on every drag that enters or leaves. The native window takes the flag in place.
void setStaysOnTop(QWidget& window, bool onTop) {
    Qt::WindowFlags flags = window.windowFlags();
    if (flags.testFlag(Qt::WindowStaysOnTopHint) == onTop) return;
    flags.setFlag(Qt::WindowStaysOnTopHint, onTop);
    QWindow* native = window.windowHandle();
    if (!native) {
        window.setWindowFlags(flags);  // no native window yet, so nothing to hide
        return;
    }
    window.overrideWindowFlags(flags);  // the widget's own record, without re-creating
    native->setFlags(flags);
}

QString readResource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.readAll());
}

}  // namespace

Shell::Shell(ShellOptions options) : options_(std::move(options)) {}

Shell::~Shell() {
    if (QCoreApplication::instance()) finishWork();
    if (startupThread_.joinable()) startupThread_.join();
    workers_.joinAll();
    // Here, on the window thread and before the application's event data is torn down: signals
    // still queued for the bridge go with it.
    bridge_.reset();
}

QString Shell::runtimeScript() const {
    QJsonArray names;
    for (const auto& name : bridge_->operationNames()) names.append(QString::fromStdString(name));
    QString runtime = readResource(QStringLiteral(":/shell/runtime.js"));
    runtime.replace(QLatin1String("__FP_OPERATIONS__"),
                    QString::fromUtf8(QJsonDocument(names).toJson(QJsonDocument::Compact)));
    return readResource(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + "\n" + runtime;
}

void Shell::build() {
    static const OperationRegistry kNoOperations;
    bridge_ = std::make_unique<Bridge>(options_.operations ? *options_.operations : kNoOperations,
                                       workers_);

    // Off the record: nothing of the page (cache, storage) outlives the process.
    profile_ = new QWebEngineProfile(qApp);
    profile_->installUrlSchemeHandler(
        kPageScheme, new PageSchemeHandler(options_.pageRoot, options_.madeContent, profile_));
    profile_->setUrlRequestInterceptor(new PageOnlyRequests(profile_));
    QWebEngineSettings* settings = profile_->settings();
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, true);

    view_ = std::make_unique<WebView>();
    page_ = new GuardedPage(profile_, view_.get());
    page_->consoleSink = options_.consoleSink;
    page_->setBackgroundColor(options_.background);
    view_->setPage(page_);

    auto* channel = new QWebChannel(page_);
    channel->registerObject(QStringLiteral("fpBridge"), bridge_.get());
    page_->setWebChannel(channel);

    QWebEngineScript runtime;
    runtime.setName(QStringLiteral("fp-runtime"));
    runtime.setInjectionPoint(QWebEngineScript::DocumentCreation);
    runtime.setWorldId(QWebEngineScript::MainWorld);
    runtime.setRunsOnSubFrames(false);
    runtime.setSourceCode(runtimeScript());
    page_->scripts().insert(runtime);

    view_->setWindowTitle(options_.title);
    view_->setMinimumSize(options_.minimumSize);
    view_->resize(options_.initialSize);
    QPalette palette = view_->palette();
    palette.setColor(QPalette::Window, options_.background);
    view_->setPalette(palette);
    view_->setAutoFillBackground(true);
    view_->setContextMenuPolicy(Qt::NoContextMenu);

    if (!qtDialogs_) qtDialogs_ = std::make_shared<QtDialogs>();
    qtDialogs_->setParentWindow(view_.get());
    Dialogs& dialogs = options_.dialogs ? *options_.dialogs : *qtDialogs_;
    gatedDialogs_ = std::make_unique<OneDialogAtATime>(dialogs, dialogGate_);
    if (!options_.printer) options_.printer = makeDialogPrintHandler();

    if (options_.fileDrop) {
        view_->onFileDrop = [this](int x, int y, const QStringList& paths) {
            // With a host handler the page learns only where the drop was: the host lists the
            // files itself and the page never holds a path.
            if (!options_.filesDropped) return bridge_->reportDrop(x, y, paths);
            bridge_->reportDrop(x, y, QStringList());
            options_.filesDropped(*this, paths);
        };
    }
    bridge_->setAlwaysOnTopHandler([this](bool onTop) { setStaysOnTop(*view_, onTop); });
}

void Shell::start() {
    if (started_) return;
    started_ = true;
    if (!QFile::exists(options_.pageRoot + QStringLiteral("/index.html"))) {
        throw std::runtime_error("页面文件缺失: " + options_.pageRoot.toStdString() +
                                 "/index.html");
    }
    build();
    centerWindow();

    // The window appears once the page has painted its first load (or after a grace period).
    auto shown = std::make_shared<bool>(false);
    auto show = [this, shown]() {
        if (*shown) return;
        *shown = true;
        view_->show();
    };
    QObject::connect(page_, &QWebEnginePage::loadFinished, view_.get(), show);
    QTimer::singleShot(5000, view_.get(), show);
    view_->load(pageUrl());

    if (options_.startup) {
        startupThread_ = std::thread([this]() {
            options_.startup(*this);
            startupDone_ = true;
        });
    }
}

void Shell::run() {
    start();
    QApplication::exec();
    finishWork();
    if (options_.shutdown) options_.shutdown(*this);
    view_->hide();
}

void Shell::finishWork() {
    workers_.requestStop();
    // Start-up (after a very early quit) and the workers may still be waiting on window work:
    // keep serving it until they are done, so none of them outlives what it uses.
    while ((startupThread_.joinable() && !startupDone_) || !workers_.idle()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    if (startupThread_.joinable()) startupThread_.join();
    workers_.joinAll();
}

WebView& Shell::view() {
    return *view_;
}
GuardedPage& Shell::page() {
    return *page_;
}
Bridge& Shell::bridge() {
    return *bridge_;
}

void Shell::setWindowSize(int width, int height) {
    onWindowThread([&]() { view_->resize(width, height); });
}

void Shell::setWindowPosition(int x, int y) {
    onWindowThread([&]() { view_->move(x, y); });
}

void Shell::centerWindow() {
    onWindowThread([&]() {
        QScreen* screen = view_->screen() ? view_->screen() : QGuiApplication::primaryScreen();
        if (!screen) return;
        QRect frame = view_->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        view_->move(frame.topLeft());
    });
}

std::vector<Screen> Shell::screens() {
    if (options_.screens) return options_.screens();
    return onWindowThread([]() {
        std::vector<Screen> list;
        QScreen* primary = QGuiApplication::primaryScreen();
        for (QScreen* screen : QGuiApplication::screens()) {
            list.push_back(Screen{screen->geometry().height(), screen == primary,
                                  screen->availableGeometry()});
        }
        return list;
    });
}

QSize Shell::windowSize() {
    return onWindowThread([&]() { return view_->size(); });
}

QPoint Shell::windowPosition() {
    return onWindowThread([&]() { return view_->pos(); });
}

void Shell::raiseWindow() {
    onWindowThread([&]() {
        if (view_->isMinimized()) view_->showNormal();
        view_->show();
        view_->raise();
        view_->activateWindow();
    });
}

void Shell::emitEvent(const std::string& name, const nlohmann::ordered_json& payload) {
    bridge_->emitEvent(name, payload);
}

Result<PrintOutcome> Shell::printDocument(PrintJob job) {
    bool idle = false;
    if (!printing_.compare_exchange_strong(idle, true))
        return Error{"正在打印，请等待当前打印结束"};
    struct PrintEnds {
        std::atomic<bool>& printing;
        ~PrintEnds() { printing = false; }
    } ends{printing_};

    std::unique_ptr<QPrinter> printer;
    {
        auto pass = dialogGate_.enter();
        if (!pass) return Error{pass.error()};
        printer =
            onWindowThread([&]() { return options_.printer->choosePrinter(view_.get(), job); });
    }
    if (!printer) return PrintOutcome::Cancelled;
    // Painting every sheet takes long and waits for Qt PDF's one drawing lock: off the window
    // thread, which keeps answering meanwhile. A closing window ends it early.
    job.keepGoing = [this]() { return !workers_.stopRequested(); };
    const Status printed = printPages(*printer, job);
    options_.printer->finished(*printer, printed);
    if (!printed) return Error{printed.error()};
    if (job.printedOn) {
        // A printer that writes a file has no name of its own: the file's name stands for it.
        QString name = printer->printerName();
        if (name.isEmpty()) name = QFileInfo(printer->outputFileName()).fileName();
        job.printedOn(name.toStdString());
    }
    return PrintOutcome::Printed;
}

void Shell::quit() {
    QMetaObject::invokeMethod(
        qApp, []() { QCoreApplication::quit(); }, Qt::QueuedConnection);
}

bool Shell::stopRequested() {
    return workers_.stopRequested();
}

void Shell::runInBackground(std::function<void()> work) {
    workers_.submit(std::move(work), QueueBound::Exempt);
}

Dialogs& Shell::dialogs() {
    return *gatedDialogs_;
}

}  // namespace fp::shell
