#pragma once

#include <string>

// text as a JSON string with its quotes; bytes from 0x80 up pass as they
// are, so UTF-8 stays UTF-8.
std::string JsonText(const std::string& text);
