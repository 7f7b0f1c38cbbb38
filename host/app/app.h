#pragma once

#include <future>
#include <memory>

#include "core/api_client.h"
#include "core/update_host.h"
#include "shell/operation_registry.h"
#include "shell/shell_context.h"

namespace fp {

// The host object bound to the page. Its bound operations are registered by
// registerOperations(); startup and shutdown are the shell's lifecycle hooks.
class App {
  public:
    App();
    ~App();

    void startup(shell::ShellContext& ctx);
    void shutdown(shell::ShellContext& ctx);

    void registerOperations(shell::OperationRegistry& registry);

    // For tests: a client made elsewhere (e.g. pointed at a local service) instead of the
    // build-time configuration. Must be called before startup.
    void useClient(std::unique_ptr<APIClient> client);
    // For tests: the installer starter used by updates (default: the platform's).
    void useInstallerLauncher(std::shared_ptr<InstallerLauncher> launcher) {
        installerLauncher_ = std::move(launcher);
    }

  private:
    // Bound operations may arrive before startup has stored the context and the client; they
    // wait here until it has.
    APIClient& client();
    shell::ShellContext& context();
    UpdateHost updateHost();

    shell::ShellContext* ctx = nullptr;
    std::unique_ptr<APIClient> authClient;
    std::promise<void> readyPromise_;
    std::shared_future<void> ready_;
    std::shared_ptr<InstallerLauncher> installerLauncher_;
};

}  // namespace fp
