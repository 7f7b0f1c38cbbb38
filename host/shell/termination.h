#pragma once

namespace fp::shell {

// Turns SIGTERM, SIGINT and SIGHUP into a normal quit of the application's event loop (no-op on
// platforms without those signals). Call after the QApplication exists.
void quitOnTerminationSignals();

// The number of the last of those signals received; 0 when none was.
int lastTerminationSignal();

}  // namespace fp::shell
