#include "app/app.h"

#include <QCoreApplication>
#include <iostream>

#include "app/invoice_json.h"
#include "core/files/generated_file.h"
#include "core/files/invoice_files.h"
#include "core/service/app_operations.h"
#include "core/service/client_config.h"
#include "core/state/window_layout.h"
#include "core/state/window_sizing.h"
#include "core/update/installer_launcher.h"

namespace fp {

using shell::Arguments;
using shell::CallResult;
using shell::ParamType;

App::App() : ready_(readyPromise_.get_future().share()) {
    intake_ = std::make_unique<engine::InvoiceIntake>(
        engine::IntakeOptions{},
        [this](const std::string& id, const engine::InvoiceReading& reading) {
            context().emitEvent(kInvoiceReadEvent, readingToJson(id, reading));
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
    if (!authClient) return;
    const QSize size = shellContext.windowSize();
    const QPoint position = shellContext.windowPosition();
    const WindowLayout layout{position.x(), position.y(), size.width(), size.height()};
    auto saved = saveWindowLayout(authClient->config().ConfigDir, layout);
    if (!saved) std::cerr << "保存窗口布局失败: " << saved.error() << std::endl;
}

namespace {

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

CallResult App::takeInvoiceFiles(const Result<InvoiceListing>& listing) {
    if (!listing) return Error{listing.error()};
    const double ratio = context().devicePixelRatio();
    std::vector<std::string> ids;
    if (!withIntake([&](engine::InvoiceIntake& intake) {
            ids = intake.enqueue(listing.value().Files, ratio);
        })) {
        return Error{"程序正在退出"};
    }
    return std::optional<shell::Json>(listingToJson(listing.value(), ids));
}

void App::provideMadeContent(const QString& path,
                             std::function<void(std::optional<shell::MadeContent>)> respond) {
    std::string id;
    int pageNo = 0;
    if (!parsePageImagePath(path.toStdString(), id, pageNo)) {
        respond(std::nullopt);
        return;
    }
    const bool taken = withIntake([&](engine::InvoiceIntake& intake) {
        intake.pageImage(id, pageNo - 1, [respond, path](Result<engine::PageImage> image) {
            if (!image) {
                std::cerr << "[页面图像失败] " << path.toStdString() << " " << image.error()
                          << std::endl;
                respond(std::nullopt);
                return;
            }
            respond(shell::MadeContent{image.value().contentType, image.value().bytes});
        });
    });
    if (!taken) respond(std::nullopt);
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
                      return takeInvoiceFiles(openInvoiceFiles(context().dialogs()));
                  }});
    registry.add({"LoadInvoiceFiles", {ParamType::TextList}, [this](const Arguments& args) {
                      return takeInvoiceFiles(listInvoiceFiles(args.textList(0)));
                  }});
    registry.add({"ReleaseInvoiceFiles", {ParamType::TextList}, [this](const Arguments& args) {
                      withIntake(
                          [&](engine::InvoiceIntake& intake) { intake.release(args.textList(0)); });
                      return nothing();
                  }});
    registry.add({"SaveGeneratedFile",
                  {ParamType::Text, ParamType::Text, ParamType::Text},
                  [this](const Arguments& args) {
                      return asNothing(saveGeneratedFile(context().dialogs(), args.text(0),
                                                         args.text(1), args.text(2)));
                  }});
    registry.add({"PrintPreviewWindow", {}, [this](const Arguments&) -> CallResult {
                      context().printPage();
                      return nothing();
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
