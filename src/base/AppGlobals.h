#pragma once

#include <atomic>

#include "CStr.h"

// Process-wide stop flag: 0 at start, set to 1 once and never reset. Worker
// loops test it at least once per pass.
extern std::atomic<int> g_quit;

// The program folder (no trailing '/'): settings, log, alarm archives and the
// help page live there. Written once at start-up, before any thread starts.
extern CStr g_appDir;

// Fills g_appDir: homeOption (from --home) when given, else $OMBREL_HOME,
// else the executable's folder when writable (not for an installed copy,
// one with share/man/man1/ombrel.1 beside its folder), else $XDG_DATA_HOME/ombrel
// (~/.local/share/ombrel), created when missing. A relative folder is taken
// from the current folder. False when the chosen folder cannot be used;
// reason then names the folder and why.
bool InitAppDir(const char* homeOption, CStr& reason);

// SIGINT, SIGTERM and SIGHUP (the terminal that started the program closed)
// only set g_quit, so the program ends through its normal teardown.
void InstallQuitSignalHandlers();
