#pragma once

#include "app/app.h"
#include "shell/shell.h"

namespace fp {

// The application window's options: title with the version, minimum size, background colour,
// the embedded page, the bound operations of app and its two lifecycle hooks.
shell::ShellOptions makeWindowOptions(App& app, const shell::OperationRegistry& operations);

}  // namespace fp
