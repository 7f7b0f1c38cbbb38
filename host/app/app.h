#pragma once

#include <QStringList>
#include <future>
#include <memory>
#include <mutex>

#include "app/ledger_link.h"
#include "app/sheet_store.h"
#include "core/service/service_client.h"
#include "core/update/update_host.h"
#include "engine/intake/invoice_intake.h"
#include "shell/operation_registry.h"
#include "shell/page_scheme.h"
#include "shell/shell_context.h"

namespace fp {

// A run of the batch command, as the host object meets it (app/batch_run.h).
class BatchHost {
  public:
    virtual ~BatchHost() = default;
    // The command's files, folders and bundles, as absolute paths.
    virtual std::vector<std::string> inputs() const = 0;
    // What the page is asked to do (no paths: the outputs go through the save dialog).
    virtual nlohmann::ordered_json job() const = 0;
    // Whether the run records what it saves in the ledger, as the window does (`--no-ledger`:
    // the ledger is left untouched).
    virtual bool recordsInLedger() const = 0;
    // The listing announced to the page; then each file's reading.
    virtual void listed(const nlohmann::ordered_json& listing) = 0;
    virtual void fileRead() = 0;
    // The page's account of its queue, or why the run could not start. The loop ends after.
    virtual void finished(const std::string& pageReport) = 0;
    virtual void failed(const std::string& error) = 0;
};

// The host object bound to the page. Its bound operations are registered by
// registerOperations(); startup and shutdown are the shell's lifecycle hooks.
class App {
  public:
    // `intake`: how dropped files are read and kept (tests point the spool elsewhere).
    explicit App(engine::IntakeOptions intake = {});
    ~App();

    void startup(shell::ShellContext& ctx);
    void shutdown(shell::ShellContext& ctx);

    void registerOperations(shell::OperationRegistry& registry);

    // Files dropped on the window: listed off the window thread, announced to the page, read.
    void takeDrop(shell::ShellContext& ctx, const QStringList& paths);

    // Files and folders named on the command line: they join the queue like a drop once the
    // page listens. Must be called before startup.
    void openAtStart(std::vector<std::string> paths);
    // Files another start of the program handed over (none: it only wanted the window): they
    // join the queue like a drop and the window comes to the front. Safe from any thread.
    void takeHandOver(std::vector<std::string> paths);
    // Runs the batch command instead of serving the window's user: no window placement or
    // layout file, the command's files listed once the page listens. Before startup.
    void useBatch(std::shared_ptr<BatchHost> batch) { batch_ = std::move(batch); }

    // Sheet images of the preview, for the page scheme. Safe from any thread.
    void provideMadeContent(const QString& path,
                            std::function<void(std::optional<shell::MadeContent>)> respond);

    // For tests: a client made elsewhere (e.g. pointed at a local service) instead of the
    // build-time configuration. Must be called before startup.
    void useClient(std::unique_ptr<ServiceClient> client);
    // For tests: the installer starter used by updates (default: the platform's).
    void useInstallerLauncher(std::shared_ptr<InstallerLauncher> launcher) {
        installerLauncher_ = std::move(launcher);
    }

  private:
    // Bound operations may arrive before startup has stored the context and the client; they
    // wait here until it has.
    ServiceClient& client();
    shell::ShellContext& context();
    UpdateHost updateHost();
    // Queues the listed files for reading, announcing the listing to the page first.
    Status takeInvoiceFiles(const Result<InvoiceListing>& listing);
    // The page listens: the files named at start or handed over meanwhile are listed, or the
    // batch command's; the answer tells a batch page its job.
    shell::CallResult pageReady();
    // Lists files as a drop's are listed (on the calling thread), telling the page when that
    // fails.
    void takeFiles(const std::vector<std::string>& paths);
    // Runs `use` on the invoice intake unless the program is shutting down.
    template <typename Use>
    bool withIntake(Use&& use);
    // Lays the pages of the files out on sheets as one document and keeps it for the preview,
    // the printer and the save dialog.
    shell::CallResult buildSheets(const std::vector<std::string>& ids, const std::string& layout,
                                  bool showDivider);
    shell::CallResult printSheets(const std::string& document);
    shell::CallResult saveSheets(const std::string& document, const std::string& defaultName);
    // Writes the page's invoice list as a workbook and offers to save it; the ledger records
    // the files once it is saved.
    shell::CallResult saveWorkbook(const std::string& json, const std::string& defaultName,
                                   const std::vector<std::string>& fileIds);
    // Opens the ledger with the team settings of preferences.json (a bad setting is a notice;
    // the ledger of this machine works without it).
    void startLedger();
    // Records the files' event; the page hears that the marks changed, or why not yet.
    void recordLedger(const std::string& kind, const std::vector<std::string>& fileIds,
                      const ledger::EventDetail& detail);
    void registerLedgerOperations(shell::OperationRegistry& registry);

    shell::ShellContext* ctx = nullptr;
    std::unique_ptr<ServiceClient> authClient;
    std::promise<void> readyPromise_;
    std::shared_future<void> ready_;
    std::shared_ptr<InstallerLauncher> installerLauncher_;

    // Reads invoices on all cores; destroyed at shutdown, while the window can still take events.
    std::mutex intakeMutex_;
    std::unique_ptr<engine::InvoiceIntake> intake_;
    // One build at a time: a second one would only compete for the same cores.
    std::mutex buildMutex_;
    std::shared_ptr<SheetStore> sheets_ = std::make_shared<SheetStore>();
    LedgerLink ledger_;

    std::shared_ptr<BatchHost> batch_;
    // Files to list once the page listens; after that, hand-overs are listed at once.
    std::mutex startMutex_;
    bool pageListens_ = false;
    std::vector<std::string> waitingFiles_;
};

}  // namespace fp
