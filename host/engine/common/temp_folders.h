#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>

// The program's temporary folders. Every one of them is named "fp-{job}-{process id}-XXXXXX"
// (owner-only, under the system's temporary folder or a given parent), so that a later run can
// tell which of them a crashed process left behind: they may hold copies of invoices and fonts.
namespace fp::engine {

// A new folder for `job` ("spool", "fonts"); check isValid().
std::unique_ptr<QTemporaryDir> makeTempFolder(const QString& job, const QString& parent = {});

// Removes the folders of processes no longer running, in the system's temporary folder or
// `parent`. Folders of other users, of this process and of processes that may still run stay.
void sweepTempLeftovers(const QString& parent = {});

}  // namespace fp::engine
