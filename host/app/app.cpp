#include "app/app.h"

#include <iostream>

#include "core/client_config.h"
#include "core/window_sizing.h"

namespace fp {

using shell::Arguments;
using shell::CallResult;
using shell::ParamType;

App::App() : ready_(readyPromise_.get_future().share()) {}
App::~App() = default;

void App::useClient(std::unique_ptr<APIClient> client) {
    authClient = std::move(client);
}

APIClient& App::client() {
    ready_.wait();
    return *authClient;
}

shell::ShellContext& App::context() {
    ready_.wait();
    return *ctx;
}

void App::startup(shell::ShellContext& shellContext) {
    ctx = &shellContext;
    if (!authClient) authClient = std::make_unique<APIClient>(buildClientConfig(), HttpClient{});
    readyPromise_.set_value();

    auto layout = authClient->LoadWindowLayout();
    if (layout && layout.value().Width > 0 && layout.value().Height > 0) {
        const WindowLayout& saved = layout.value();
        ctx->setWindowSize(static_cast<int>(saved.Width), static_cast<int>(saved.Height));
        ctx->setWindowPosition(static_cast<int>(saved.X), static_cast<int>(saved.Y));
        return;
    }
    std::vector<ScreenInfo> screens;
    for (const auto& screen : ctx->screens()) {
        screens.push_back(ScreenInfo{screen.logicalHeight, screen.primary});
    }
    const auto size = computeInitialWindowSize(screens);
    if (!size) return;
    ctx->setWindowSize(size->width, size->height);
    ctx->centerWindow();
}

void App::shutdown(shell::ShellContext& shellContext) {
    if (!authClient) return;
    const QSize size = shellContext.windowSize();
    const QPoint position = shellContext.windowPosition();
    const WindowLayout layout{position.x(), position.y(), size.width(), size.height()};
    auto saved = authClient->SaveWindowLayout(layout);
    if (!saved) std::cerr << "保存窗口布局失败: " << saved.error() << std::endl;
}

void App::registerOperations(shell::OperationRegistry& registry) {
    auto notAvailable = [](const Arguments&) -> CallResult { return Error{"该功能尚未提供"}; };
    registry.add({"OpenInvoiceFiles", {}, notAvailable});
    registry.add({"LoadInvoiceFiles", {ParamType::TextList}, notAvailable});
    registry.add(
        {"SaveGeneratedFile", {ParamType::Text, ParamType::Text, ParamType::Text}, notAvailable});
    registry.add({"PrintPreviewWindow", {}, [this](const Arguments&) -> CallResult {
                      context().printPage();
                      return std::optional<shell::Json>();
                  }});
    registry.add({"CheckAppUpdate", {}, notAvailable});
    registry.add({"StartAppUpdate", {ParamType::Text}, notAvailable});
    registry.add({"SubmitWish", {ParamType::Text, ParamType::Text}, notAvailable});
}

}  // namespace fp
