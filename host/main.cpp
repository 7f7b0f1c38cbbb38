#include <QApplication>
#include <iostream>

#include "app/app.h"
#include "app/window_options.h"
#include "shell/page_scheme.h"
#include "shell/qt_translations.h"
#include "shell/shell.h"
#include "shell/termination.h"

int main(int argc, char* argv[]) {
    fp::shell::registerPageScheme();
    QApplication application(argc, argv);
    Q_INIT_RESOURCE(frontend);
    fp::shell::installQtTranslations();
    // A termination request ends the loop like closing the window, so the layout is saved.
    fp::shell::quitOnTerminationSignals();

    fp::App app;
    fp::shell::OperationRegistry operations;
    app.registerOperations(operations);
    try {
        fp::shell::Shell shell(fp::makeWindowOptions(app, operations));
        shell.run();
    } catch (const std::exception& e) {
        std::cerr << "应用启动失败: " << e.what() << std::endl;
    }
    return 0;
}
