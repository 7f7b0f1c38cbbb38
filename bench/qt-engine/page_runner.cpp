// Loads a URL in a Qt WebEngine page, runs a script once it has loaded and echoes the page's
// console to standard output. The page ends the run by logging a line that starts with
// "RESULT " (exit 0) or "FAILED " (exit 1); after the time-out the exit status is 2.
// Meant for the offscreen platform plugin.
#include <QApplication>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <cstdio>

namespace {

class ConsolePage : public QWebEnginePage {
  public:
    explicit ConsolePage(QWebEngineProfile* profile) : QWebEnginePage(profile) {}

  protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                  const QString&) override {
        std::printf("%s\n", message.toUtf8().constData());
        std::fflush(stdout);
        if (message.startsWith(QStringLiteral("RESULT "))) QApplication::exit(0);
        if (message.startsWith(QStringLiteral("FAILED "))) QApplication::exit(1);
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: page_runner URL SCRIPT [TIMEOUT_SECONDS]\n");
        return 2;
    }
    const QUrl url(QString::fromLocal8Bit(argv[1]));
    const QString script = QString::fromLocal8Bit(argv[2]);
    const int timeoutSeconds = argc > 3 ? std::atoi(argv[3]) : 600;

    QWebEngineProfile profile;
    ConsolePage page(&profile);
    // A shown view: a page without one counts as hidden and gets no animation frames.
    QWebEngineView view;
    view.setPage(&page);
    view.resize(1440, 994);
    view.show();
    QObject::connect(&page, &QWebEnginePage::loadFinished, [&page, script](bool ok) {
        if (!ok) {
            std::printf("FAILED page did not load\n");
            QApplication::exit(1);
            return;
        }
        page.runJavaScript(script);
    });
    QTimer::singleShot(timeoutSeconds * 1000, [] {
        std::printf("FAILED time-out\n");
        QApplication::exit(2);
    });
    page.load(url);
    return app.exec();
}
