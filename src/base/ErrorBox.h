#pragma once

// Errors the operator must see, raised by code below the windows (recording
// start, for example). The window layer installs a handler that shows a
// message box; without one the message goes to the log. Called on the
// user-interface thread only.
using ErrorBoxHandler = void (*)(const char* text, const char* caption);

void SetErrorBoxHandler(ErrorBoxHandler handler);
void ShowErrorBox(const char* text, const char* caption);
