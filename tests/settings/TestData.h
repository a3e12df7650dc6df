#pragma once

#include <string>

#include "TestFolders.h"

// A file of the settings tests' data folder.
inline std::string TestDataPath(const char* name) {
    return std::string(SETTINGS_TEST_DATA) + "/" + name;
}
