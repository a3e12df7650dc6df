#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AlarmTestSupport.h"
#include "RecordTestSupport.h"
#include "TestFolders.h"
#include "base/FileUtil.h"
#include "motion/CZipArchiver.h"

TEST(ZipArchiver, RefusesEmptyNamesAndPaths) {
    CZipArchiver zip;
    EXPECT_FALSE(zip.setArchive("/tmp", "   "));
    EXPECT_FALSE(zip.archive(false)); // no archive name
    EXPECT_FALSE(zip.addFile(""));
    EXPECT_FALSE(zip.addFile("  "));
    EXPECT_FALSE(zip.addFile(nullptr));
    ASSERT_TRUE(zip.setArchive(" /tmp/ ", " a.zip "));
    EXPECT_STREQ(zip.archivePath().c_str(), "/tmp/a.zip");
    EXPECT_FALSE(zip.archive(false)); // nothing listed
    EXPECT_TRUE(zip.setArchive("/tmp", "/var/b.zip"));
    EXPECT_STREQ(zip.archivePath().c_str(), "/var/b.zip");
}

// Stored by name alone, compressed at the highest level, no folders, and a
// second run adds to the archive instead of replacing it.
TEST(ZipArchiver, AddsFilesByNameToANewOrExistingArchive) {
    TempDir dir;
    ASSERT_TRUE(MakeDirPath((dir.path() + "/sub").c_str()));
    const std::string one = dir.file("one.txt"), two = dir.path() + "/sub/two.jpg";
    ASSERT_TRUE(WriteFileBytes(one, std::string(5000, 'a')));
    ASSERT_TRUE(WriteFileBytes(two, "second file"));
    CZipArchiver first;
    ASSERT_TRUE(first.setArchive(dir.path().c_str(), "event.zip"));
    EXPECT_TRUE(first.addFile(one.c_str()));
    EXPECT_TRUE(first.addFile((" " + one + " ").c_str())); // the same path again
    EXPECT_EQ(first.fileCount(), 1);
    ASSERT_TRUE(first.archive(false));
    CZipArchiver second;
    ASSERT_TRUE(second.setArchive(dir.path().c_str(), "event.zip"));
    second.addFile(two.c_str());
    ASSERT_TRUE(second.archive(false));

    bool intact = false;
    EXPECT_EQ(ZipEntries(dir.file("event.zip"), &intact),
              (std::vector<std::string>{"one.txt", "two.jpg"}));
    EXPECT_TRUE(intact);
    EXPECT_TRUE(HasFile(one));
    EXPECT_TRUE(HasFile(two));
    // "defX": deflated at the highest level.
    const std::string listing = RunCommand("zipinfo '" + dir.file("event.zip") + "'");
    EXPECT_NE(listing.find("defX"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("sub/"), std::string::npos) << listing;
    EXPECT_EQ(RunCommand("unzip -p '" + dir.file("event.zip") + "' one.txt"),
              std::string(5000, 'a'));
}

// A file gone before the archive is written is left out; the rest goes in.
// Sources are removed only once the archive is written.
TEST(ZipArchiver, MissingFilesAreLeftOutAndSourcesGoOnlyWithTheArchive) {
    TempDir dir;
    const std::string kept = dir.file("kept.jpg");
    ASSERT_TRUE(WriteFileBytes(kept, "picture"));
    CZipArchiver failing;
    ASSERT_TRUE(failing.setArchive(dir.file("no-such-folder").c_str(), "bad.zip"));
    failing.addFile(kept.c_str());
    EXPECT_FALSE(failing.archive(true));
    EXPECT_TRUE(HasFile(kept));

    CZipArchiver nothing;
    ASSERT_TRUE(nothing.setArchive(dir.path().c_str(), "empty.zip"));
    nothing.addFile(dir.file("missing.jpg").c_str());
    EXPECT_FALSE(nothing.archive(true));
    EXPECT_FALSE(HasFile(dir.file("empty.zip")));

    CZipArchiver moving;
    ASSERT_TRUE(moving.setArchive(dir.path().c_str(), "good.zip"));
    moving.addFile(kept.c_str());
    moving.addFile(dir.file("missing.jpg").c_str());
    EXPECT_TRUE(moving.archive(true));
    EXPECT_FALSE(HasFile(kept));
    EXPECT_EQ(ZipEntries(dir.file("good.zip"), nullptr), std::vector<std::string>{"kept.jpg"});
}
