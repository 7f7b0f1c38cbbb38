/*
 * Fills one options record for the shell, tying its lifecycle, file-drop and content callbacks to
 * a single App.
 */
#include "app/window_options.h"

#include "build_config.h"
#include "core/state/window_sizing.h"

namespace fp {

shell::ShellOptions makeWindowOptions(App& app, const shell::OperationRegistry& operations) {
    shell::ShellOptions options;
    options.title = QString("Tovrel发票打印助手 %1").arg(build::kAppVersion);
    options.minimumSize = QSize(kMinWindowWidth, kMinWindowHeight);
    // Opaque: the window and the web view show this colour until the page paints itself.
    options.background = QColor(232, 239, 253, 255);
    options.pageRoot = QStringLiteral(":/frontend/dist");
    // Stored as a pointer, while the lambdas below hold app by reference, so both arguments must
    // outlive the returned options and any copy of them whose callbacks can still run.
    options.operations = &operations;
    options.startup = [&app](shell::ShellContext& ctx) { app.startup(ctx); };
    options.shutdown = [&app](shell::ShellContext& ctx) { app.shutdown(ctx); };
    options.fileDrop = true;
    options.filesDropped = [&app](shell::ShellContext& ctx, const QStringList& paths) {
        app.takeDrop(ctx, paths);
    };
    options.madeContent = [&app](const QString& path, auto respond) {
        app.provideMadeContent(path, std::move(respond));
    };
    return options;
}

}  // namespace fp
