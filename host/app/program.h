#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "shell/shell.h"

namespace fp {

// What a test build changes of the window's start-up; empty parts change nothing.
struct ProgramSeams {
    std::function<void(App&)> prepareApp;                     // before the bound operations
    std::function<void(shell::ShellOptions&)> prepareWindow;  // before the shell is made
    std::function<void(shell::Shell&)> running;               // the shell made, before its loop
    std::function<void()> ended;                              // its loop ended
};

// The program's own arguments, without its name, as the system passed them.
std::vector<std::string> programArguments(int argc, char** argv);

// The program: --help, --version, the batch command or the window (which hands its files to a
// start already running instead, when there is one). Returns the exit status.
int runProgram(int& argc, char** argv, const std::vector<std::string>& args,
               const ProgramSeams& seams = {});

}  // namespace fp
