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
// else the executable's folder when writable, else $XDG_DATA_HOME/ombrel
// (~/.local/share/ombrel), created when missing. False when no usable folder
// could be found or created.
bool InitAppDir(const char* homeOption);

// SIGINT and SIGTERM only set g_quit.
void InstallQuitSignalHandlers();
