/*
 * Hands an error to the installed handler, or logs it as "caption: text" when there is none.
 */
#include "ErrorBox.h"

#include <atomic>

#include "CStr.h"
#include "Log.h"

namespace {
std::atomic<ErrorBoxHandler> g_errorBoxHandler{nullptr};
}

void SetErrorBoxHandler(ErrorBoxHandler handler) {
    g_errorBoxHandler.store(handler);
}

void ShowErrorBox(const char* text, const char* caption) {
    // A single load, so the pointer tested is the pointer called.
    if (ErrorBoxHandler handler = g_errorBoxHandler.load()) {
        handler(text, caption);
        return;
    }
    CStr entry;
    entry.format("%s: %s", caption ? caption : "", text ? text : "");
    WriteLog(entry.c_str());
}
