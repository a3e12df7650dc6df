#pragma once

#include <functional>

#include "base/CStr.h"

// Starts the program of a command line without a shell and without waiting:
// the line is split into words as a shell would (quotes, backslashes,
// variables, ~), but command substitution is refused, and the first word is
// looked up in PATH. The child is reaped when it ends. False, with the
// reason, when the line is empty or bad, or the program cannot be started.
// onExit, when given, runs on the reaping thread once the program has ended.
bool StartProgram(const char* commandLine, CStr& reason, std::function<void()> onExit = {});

// A program's path as a command line that StartProgram reads back as that
// one path: in single quotes when it holds anything a command line treats
// specially (blanks, quotes, $, ~ and the like), else as it is.
CStr QuotedProgramPath(const char* path);
