#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/ErrorBox.h"

namespace {
std::vector<std::string> g_shown;
void keep(const char* text, const char* caption) {
    g_shown.push_back(std::string(caption) + "|" + text);
}
} // namespace

TEST(ShowErrorBox, GoesToTheInstalledHandler) {
    SetErrorBoxHandler(keep);
    ShowErrorBox("AVI file /x can not be created", "Error");
    SetErrorBoxHandler(nullptr);
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0], "Error|AVI file /x can not be created");
}
