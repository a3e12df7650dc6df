#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "base/AppGlobals.h"
#include "base/Log.h"

TEST(WriteLog, EntryFormatAndAppend) {
    char pattern[] = "/tmp/ombrel-log-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    g_appDir = dir.c_str();
    WriteLog("FTP server connected");
    WriteLog("250 OK\r\n");

    std::ifstream in(dir + "/log.txt", std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    const std::regex expected("\n[0-9]{8} [0-9]{2}:[0-9]{2}:[0-9]{2}\nFTP server connected\n"
                              "\n[0-9]{8} [0-9]{2}:[0-9]{2}:[0-9]{2}\n250 OK\r\n\n");
    EXPECT_TRUE(std::regex_match(content.str(), expected)) << content.str();
    std::system(("rm -rf " + dir).c_str());
}
