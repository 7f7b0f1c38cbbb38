#include <QApplication>
#include <QColor>
#include <QString>
#include <iostream>

#include "app/app.h"
#include "core/build_config.h"
#include "shell/page_scheme.h"
#include "shell/shell.h"

int main(int argc, char* argv[]) {
    fp::shell::registerPageScheme();
    QApplication application(argc, argv);
    Q_INIT_RESOURCE(frontend);

    fp::App app;
    fp::shell::OperationRegistry operations;
    app.registerOperations(operations);

    fp::shell::ShellOptions options;
    options.title = QString("Tovrel发票打印助手 %1").arg(fp::build::kAppVersion);
    options.minimumSize = QSize(800, 600);
    // Opaque: the window and the web view show this colour until the page paints itself.
    options.background = QColor(232, 239, 253, 255);
    options.operations = &operations;
    options.startup = [&app](fp::shell::ShellContext& ctx) { app.startup(ctx); };
    options.shutdown = [&app](fp::shell::ShellContext& ctx) { app.shutdown(ctx); };

    try {
        fp::shell::Shell shell(std::move(options));
        shell.run();
    } catch (const std::exception& e) {
        std::cerr << "应用启动失败: " << e.what() << std::endl;
    }
    return 0;
}
