#include "app/program.h"

#include <QApplication>
#include <QFileInfo>
#include <iostream>

#include "app/batch_run.h"
#include "app/page_resources.h"
#include "app/window_options.h"
#include "core/cli/command_line.h"
#include "engine/common/malloc_arenas.h"
#include "shell/instance_channel.h"
#include "shell/page_scheme.h"
#include "shell/qt_translations.h"
#include "shell/termination.h"

void initPageResources() {
    Q_INIT_RESOURCE(frontend);
}

namespace fp {
namespace {

constexpr int kUsage = 2;

int runWindow(int& argc, char** argv, const std::vector<std::string>& files,
              const ProgramSeams& seams) {
    shell::registerPageScheme();
    QApplication application(argc, argv);
    // The window belongs to the installed desktop entry (its icon and name in the task bar).
    QGuiApplication::setDesktopFileName(QStringLiteral("cn.tovrel.InvoicePrint"));

    // Relative names mean the folder this start was made in, which the running one does not know.
    QStringList paths;
    for (const std::string& file : files) {
        paths << QFileInfo(QString::fromLocal8Bit(file.c_str())).absoluteFilePath();
    }
    App* receiver = nullptr;  // set while the window runs
    shell::InstanceChannel channel;
    const auto outcome = channel.start(shell::InstanceChannel::defaultName(), paths,
                                       [&receiver](const QStringList& handed) {
                                           std::vector<std::string> list;
                                           for (const QString& path : handed)
                                               list.push_back(path.toStdString());
                                           if (receiver) receiver->takeHandOver(std::move(list));
                                       });
    if (outcome == shell::InstanceChannel::Outcome::HandedOver) return 0;
    if (outcome == shell::InstanceChannel::Outcome::NoAnswer) {
        std::cerr << "已打开的程序没有响应，请稍后再试" << std::endl;
        return 1;
    }

    initPageResources();
    shell::installQtTranslations();
    // A termination request ends the loop like closing the window, so the layout is saved.
    shell::quitOnTerminationSignals();

    App app;
    if (seams.prepareApp) seams.prepareApp(app);
    shell::OperationRegistry operations;
    app.registerOperations(operations);
    std::vector<std::string> atStart;
    for (const QString& path : paths) atStart.push_back(path.toStdString());
    app.openAtStart(std::move(atStart));

    shell::ShellOptions options = makeWindowOptions(app, operations);
    if (seams.prepareWindow) seams.prepareWindow(options);
    receiver = &app;
    try {
        shell::Shell shell(std::move(options));
        if (seams.running) seams.running(shell);
        shell.run();
        if (seams.ended) seams.ended();
    } catch (const std::exception& e) {
        std::cerr << "应用启动失败: " << e.what() << std::endl;
    }
    receiver = nullptr;
    return 0;
}

}  // namespace

std::vector<std::string> programArguments(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

int runProgram(int& argc, char** argv, const std::vector<std::string>& args,
               const ProgramSeams& seams) {
    engine::capMallocArenas();
    const auto line = parseCommandLine(args);
    if (!line) {
        std::cerr << line.error() << "\n用 --help 查看用法" << std::endl;
        return kUsage;
    }
    switch (line.value().mode) {
        case CommandLine::Mode::Help:
            std::cout << helpText() << std::flush;
            return 0;
        case CommandLine::Mode::Version:
            std::cout << versionText() << std::flush;
            return 0;
        case CommandLine::Mode::Batch:
            return runBatch(argc, argv, line.value().batch);
        case CommandLine::Mode::Window:
            break;
    }
    return runWindow(argc, argv, line.value().files, seams);
}

}  // namespace fp
