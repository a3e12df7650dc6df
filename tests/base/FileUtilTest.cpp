#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "base/FileUtil.h"

namespace {

std::string makeTempDir() {
    char pattern[] = "/tmp/ombrel-fileutil-XXXXXX";
    return std::string(mkdtemp(pattern));
}

} // namespace

TEST(MakeDirPath, RefusesRelativePaths) {
    EXPECT_FALSE(MakeDirPath("pictures/today"));
    EXPECT_FALSE(MakeDirPath(""));
    EXPECT_FALSE(MakeDirPath(nullptr));
    EXPECT_FALSE(MakeDirPath(("/" + std::string(800, 'a')).c_str()));
}

TEST(MakeDirPath, RootNeedsNothing) {
    EXPECT_TRUE(MakeDirPath("/"));
}

TEST(MakeDirPath, CreatesEveryMissingLevel) {
    const std::string root = makeTempDir();
    const std::string withSlash = root + "/a/b/";
    ASSERT_TRUE(MakeDirPath(withSlash.c_str()));
    EXPECT_TRUE(FileExists((root + "/a").c_str()));
    EXPECT_TRUE(FileExists((root + "/a/b").c_str()));
    ASSERT_TRUE(MakeDirPath((root + "/a/c").c_str())); // last level without separator
    EXPECT_TRUE(FileExists((root + "/a/c").c_str()));
    ASSERT_TRUE(MakeDirPath((root + "/a/c").c_str())); // existing path is fine
    struct stat info;
    ASSERT_EQ(stat((root + "/a/b").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    std::system(("rm -rf " + root).c_str());
}

TEST(MakeDirPath, StopsAtALevelThatCannotBeCreated) {
    const std::string root = makeTempDir();
    const std::string file = root + "/plain";
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    // The reason the log gives is errno: a file in the way is "not a
    // directory", whether it is the last level or one above it.
    for (const std::string& path : {file + "/sub/deeper", file}) {
        errno = 0;
        EXPECT_FALSE(MakeDirPath(path.c_str())) << path;
        EXPECT_EQ(errno, ENOTDIR) << path;
    }
    EXPECT_FALSE(FileExists((file + "/sub").c_str()));
    std::system(("rm -rf " + root).c_str());
}

TEST(FileExists, FilesAndFolders) {
    EXPECT_TRUE(FileExists("/tmp"));
    EXPECT_FALSE(FileExists("/no/such/path/here"));
    EXPECT_FALSE(FileExists(""));
}
