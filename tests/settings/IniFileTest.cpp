/*
 * Checks the settings store in memory and the file it leaves behind. Tests fill it by set calls or
 * by loading a file written byte for byte, read entries back, and compare the saved file as a
 * whole. The saved form has a blank line before each section, CR LF line ends and no blanks around
 * '='. A save without a path goes to the path last given to load(), so load() has to come first
 * there; a set changes memory only until the save.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "TestData.h"
#include "settings/CIniFile.h"

namespace {

std::string valueOf(CIniFile& ini, const char* section, const char* key) {
    CStr value;
    return ini.getString(section, key, "<none>", value) ? value.c_str() : "<none>";
}

} // namespace

TEST(CIniFile, MissingFileGivesDefaultsAndFirstSaveWritesOneEntry) {
    TempDir dir;
    const std::string path = dir.file("ombrel.ini");
    CIniFile ini;
    // The load fails, yet the path is kept, and that is where the save without an argument writes
    // below.
    EXPECT_FALSE(ini.load(path.c_str()));
    EXPECT_STREQ(ini.path().c_str(), path.c_str());
    int value = 0;
    EXPECT_FALSE(ini.getInt("GLOBAL", "WIDTH", 320, value));
    EXPECT_EQ(value, 320);
    EXPECT_TRUE(ini.setInt("GLOBAL", "WIDTH", 640));
    EXPECT_TRUE(ini.save());
    EXPECT_EQ(ReadFileBytes(path), "\r\n[GLOBAL]\r\nWIDTH=640\r\n");
    // There was no earlier file, so no backup may appear.
    EXPECT_FALSE(HasFile(path + ".bak"));
    EXPECT_FALSE(ini.isModified());
}

// Empty, null and a folder in place of a file are all refused by the return value.
TEST(CIniFile, LoadFailsForEmptyPathAndFolder) {
    TempDir dir;
    CIniFile ini;
    EXPECT_FALSE(ini.load(""));
    EXPECT_FALSE(ini.load(nullptr));
    EXPECT_FALSE(ini.load(dir.path().c_str()));
}

TEST(CIniFile, GetIntTable) {
    // Digits are read up to the first other character: "3.9" gives 3, and "0x10" stops at the x
    // and is found as 0. Without a digit the entry counts as not found and the default 99 is
    // given. Numbers beyond the range of int end at its limits.
    struct {
        const char* value;
        bool found;
        int result;
    } cases[] = {
        {"42", true, 42},
        {"12abc", true, 12},
        {"-17", true, -17},
        {"+5", true, 5},
        {"\t8", true, 8},
        {"abc", false, 99},
        {"", false, 99},
        {"-", false, 99},
        {"3.9", true, 3},
        {"0x10", true, 0},
        {"99999999999", true, INT_MAX},
        {"-99999999999", true, INT_MIN},
    };
    CIniFile ini;
    for (const auto& c : cases) {
        ASSERT_TRUE(ini.setString("sec", "k", c.value));
        // Starts at a value other than the default, so a default that was not written would be
        // noticed.
        int result = 0;
        EXPECT_EQ(ini.getInt("sec", "k", 99, result), c.found) << c.value;
        EXPECT_EQ(result, c.result) << c.value;
    }
}

TEST(CIniFile, SetFormats) {
    CIniFile ini;
    EXPECT_TRUE(ini.setInt("sec", "int", -1));
    // Each part keeps its low eight bits: 300 becomes 300 - 256 = 44, and -1 becomes 255.
    EXPECT_TRUE(ini.setRgb("sec", "rgb", 300, 0, -1));
    EXPECT_TRUE(ini.setRgb("sec", "plain", 1, 128, 255));
    EXPECT_EQ(valueOf(ini, "sec", "int"), "-1");
    EXPECT_EQ(valueOf(ini, "sec", "rgb"), "44:0:255");
    EXPECT_EQ(valueOf(ini, "sec", "plain"), "1:128:255");
}

TEST(CIniFile, NamesAndValuesAreTrimmed) {
    CIniFile ini;
    // Blanks go from the ends only; the one inside "a value" stays. Names are trimmed on reading
    // too, so " sec" finds "sec".
    EXPECT_TRUE(ini.setString("  sec ", " key  ", "  a value  ", "  note "));
    CStr value, comment;
    EXPECT_TRUE(ini.getString("sec", "key", "d", value, &comment));
    EXPECT_STREQ(value.c_str(), "a value");
    EXPECT_STREQ(comment.c_str(), "note");
    EXPECT_EQ(valueOf(ini, " sec", "key "), "a value");
}

TEST(CIniFile, EmptyNamesFindNothingAndChangeNothing) {
    CIniFile ini;
    EXPECT_FALSE(ini.setString("   ", "k", "v"));
    EXPECT_FALSE(ini.setString("sec", "", "v"));
    EXPECT_FALSE(ini.setInt(nullptr, "k", 1));
    EXPECT_FALSE(ini.setRgb("sec", nullptr, 1, 2, 3));
    // Refused sets must not mark the store as changed.
    EXPECT_FALSE(ini.isModified());
    // A null value, unlike a null name, is accepted and stored as an empty text.
    EXPECT_TRUE(ini.setString("sec", "k", nullptr));
    EXPECT_EQ(valueOf(ini, "sec", "k"), "");
    EXPECT_EQ(valueOf(ini, "", "k"), "<none>");
    EXPECT_EQ(valueOf(ini, "sec", "  "), "<none>");
}

TEST(CIniFile, GetStringLeavesCommentAloneWhenMissing) {
    CIniFile ini;
    CStr value("old"), comment("untouched");
    // The value is overwritten with the default even though nothing was found; the comment keeps
    // what the caller had in it.
    EXPECT_FALSE(ini.getString("sec", "k", "default", value, &comment));
    EXPECT_STREQ(value.c_str(), "default");
    EXPECT_STREQ(comment.c_str(), "untouched");
    // A null default gives an empty text.
    EXPECT_FALSE(ini.getString("sec", "k", nullptr, value));
    EXPECT_STREQ(value.c_str(), "");
}

TEST(CIniFile, EntryCount) {
    CIniFile ini;
    // -1 means that there is no such section.
    EXPECT_EQ(ini.entryCount("sec"), -1);
    EXPECT_EQ(ini.entryCount(""), -1);
    ini.setInt("sec", "a", 1);
    ini.setInt("sec", "b", 2);
    // Setting a key again replaces its entry, so the count stays at two.
    ini.setInt("sec", "a", 3);
    EXPECT_EQ(ini.entryCount("sec"), 2);
    EXPECT_EQ(ini.entryCount(" sec "), 2);
    // Section names are compared with their case.
    EXPECT_EQ(ini.entryCount("SEC"), -1);
}

TEST(CIniFile, SettingSameValueStillMarksModified) {
    TempDir dir;
    const std::string path = dir.file("ombrel.ini");
    WriteFileBytes(path, "[sec]\nk=1\n");
    CIniFile ini;
    ASSERT_TRUE(ini.load(path.c_str()));
    // Loading itself is no change.
    EXPECT_FALSE(ini.isModified());
    EXPECT_TRUE(ini.setInt("sec", "k", 1));
    EXPECT_TRUE(ini.isModified());
}

TEST(CIniFile, SetRemovesTheComment) {
    TempDir dir;
    const std::string path = dir.file("ombrel.ini");
    // The tab before '#' is what makes this a comment.
    WriteFileBytes(path, "[sec]\nk=1\t# by hand\n");
    CIniFile ini;
    ASSERT_TRUE(ini.load(path.c_str()));
    CStr value, comment;
    ASSERT_TRUE(ini.getString("sec", "k", "", value, &comment));
    EXPECT_STREQ(comment.c_str(), "by hand");
    // Called without a comment, the set drops the one that was there along with the old value.
    ASSERT_TRUE(ini.setString("sec", "k", "2"));
    ASSERT_TRUE(ini.getString("sec", "k", "", value, &comment));
    EXPECT_STREQ(comment.c_str(), "");
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(ReadFileBytes(path), "\r\n[sec]\r\nk=2\r\n");
}

// Whether a value comes from the file or from a set, a save and a load give
// it back unchanged, and the file holds it as it was written.
TEST(CIniFile, ValueTextSurvivesSaveAndLoad) {
    // Characters that have a meaning elsewhere in the file must stay plain text inside a value:
    // only the first '=' of a line divides it, and ';', '#' and '[' start nothing here. The 3000
    // letters make sure that a long line is not cut.
    const std::string values[] = {
        "a;b",
        "Front#door camera",
        "Door #1 ; side",
        "rtsp://admin@cam/live;stream=1?x=#frag",
        "v\tw",
        "a=b[c]",
        "rtsp://cam/" + std::string(3000, 'p'),
        "",
    };
    TempDir dir;
    const std::string path = dir.file("ombrel.ini");
    for (const std::string& value : values) {
        const std::string line = "k=" + value + "\r\n";
        WriteFileBytes(path, "\r\n[sec]\r\n" + line);
        CIniFile fromFile;
        ASSERT_TRUE(fromFile.load(path.c_str())) << value;
        EXPECT_EQ(valueOf(fromFile, "sec", "k"), value);
        // Another key is added before the save, so that the line of k has to come through a
        // rewrite untouched.
        ASSERT_TRUE(fromFile.setInt("sec", "n", 1));
        ASSERT_TRUE(fromFile.save());
        EXPECT_EQ(ReadFileBytes(path), "\r\n[sec]\r\n" + line + "n=1\r\n");

        // The same value the other way round: set in a store that has loaded no file, saved to a
        // given path and read by a fresh store.
        CIniFile fromSet;
        ASSERT_TRUE(fromSet.setString("sec", "k", value.c_str()));
        ASSERT_TRUE(fromSet.save(path.c_str()));
        CIniFile reread;
        ASSERT_TRUE(reread.load(path.c_str()));
        EXPECT_EQ(valueOf(reread, "sec", "k"), value);
    }
}

// The comment as the store writes it (three tabs and '#') is read back as a
// comment; a '#' without a tab before it belongs to the value.
TEST(CIniFile, HashAfterATabStartsTheComment) {
    TempDir dir;
    const std::string path = dir.file("ombrel.ini");
    // The first '#' follows a letter and stays in the value; the second follows a tab and starts
    // the comment. Blanks around both parts are dropped.
    WriteFileBytes(path, "[sec]\nk=va#lue x\t# note \n");
    CIniFile ini;
    ASSERT_TRUE(ini.load(path.c_str()));
    CStr value, comment;
    ASSERT_TRUE(ini.getString("sec", "k", "", value, &comment));
    EXPECT_STREQ(value.c_str(), "va#lue x");
    EXPECT_STREQ(comment.c_str(), "note");
    ASSERT_TRUE(ini.setInt("sec", "other", 1));
    ASSERT_TRUE(ini.save());
    // The comment is written back in the store's own form, three tabs and '#', whatever the
    // spacing was before.
    EXPECT_EQ(ReadFileBytes(path), "\r\n[sec]\r\nk=va#lue x\t\t\t#note\r\nother=1\r\n");
}

// On reading, the header with '#' opens no section, so its entries fall to the section before.
// There "shared" keeps its first value 1 instead of taking 2, and b=3 is added.
TEST(CIniFile, SectionNameWithHashIsWrittenButNotReadBack) {
    TempDir dir;
    const std::string path = dir.file("ombrel.ini");
    CIniFile ini;
    ini.setInt("first", "a", 1);
    ini.setInt("first", "shared", 1);
    ini.setInt("we#ird", "shared", 2);
    ini.setInt("we#ird", "b", 3);
    ASSERT_TRUE(ini.save(path.c_str()));
    EXPECT_EQ(ReadFileBytes(path),
              "\r\n[first]\r\na=1\r\nshared=1\r\n\r\n[we#ird]\r\nshared=2\r\nb=3\r\n");
    CIniFile reread;
    ASSERT_TRUE(reread.load(path.c_str()));
    EXPECT_EQ(reread.entryCount("we#ird"), -1);
    EXPECT_EQ(reread.entryCount("we"), -1);
    EXPECT_EQ(valueOf(reread, "first", "shared"), "1");
    EXPECT_EQ(valueOf(reread, "first", "b"), "3");
}

// A name ends at its first ']' on reading, so "ab]cd" comes back as "ab". The header "x]yz" opens
// no section at all, and its entry goes to "ab".
TEST(CIniFile, SectionNameWithBracketComesBackCut) {
    TempDir dir;
    const std::string path = dir.file("ombrel.ini");
    CIniFile ini;
    ini.setInt("ab]cd", "k", 1);
    ini.setInt("x]yz", "m", 2);
    ASSERT_TRUE(ini.save(path.c_str()));
    CIniFile reread;
    ASSERT_TRUE(reread.load(path.c_str()));
    EXPECT_EQ(valueOf(reread, "ab", "k"), "1");
    EXPECT_EQ(valueOf(reread, "ab", "m"), "2"); // joined the section before
    EXPECT_EQ(reread.entryCount("x"), -1);
}

// Keys come in file order; a removed entry leaves the file whole, its key
// can be set again (at the end), and removing what is not there changes nothing.
TEST(CIniFile, KeysAndRemoveEntry) {
    TempDir dir;
    const std::string path = dir.file("ombrel.ini");
    // Sections follow each other without a blank line here; the save puts one before each.
    WriteFileBytes(path, "[CAMS]\r\nb=2\r\na=1 # first\r\nc=3\r\n[OTHER]\r\nx=9\r\n");
    CIniFile ini;
    ASSERT_TRUE(ini.load(path.c_str()));
    std::vector<CStr> keys = ini.keys("CAMS");
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_STREQ(keys[0].c_str(), "b");
    EXPECT_STREQ(keys[2].c_str(), "c");
    EXPECT_TRUE(ini.keys("NONE").empty());
    EXPECT_TRUE(ini.keys("").empty());

    struct Case {
        const char* section;
        const char* key;
        bool removed;
    };
    // The cases share one store and build on each other: the second finds "a" already gone. The
    // last one shows that names are trimmed for removal too.
    const Case cases[] = {
        {"CAMS", "a", true}, {"CAMS", "a", false}, {"NONE", "a", false},
        {"", "b", false},    {"CAMS", "", false},  {" CAMS ", " c ", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini.removeEntry(c.section, c.key), c.removed) << c.section << "/" << c.key;
    EXPECT_TRUE(ini.isModified());
    // With a and c removed only b is left, so the new "a" comes after it and not in its old place.
    EXPECT_TRUE(ini.setString("CAMS", "a", "again"));
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(ReadFileBytes(path), "\r\n[CAMS]\r\nb=2\r\na=again\r\n\r\n[OTHER]\r\nx=9\r\n");
}

// A renamed section keeps its entries and its place in the file; the old
// name then finds nothing and can start a new section.
TEST(CIniFile, RenameSection) {
    TempDir dir;
    const std::string path = dir.file("ombrel.ini");
    WriteFileBytes(
        path, "[Door   NO.1]\r\nTHRESHOLD=20\r\n[Yard   NO.1]\r\nTHRESHOLD=5\r\n[END]\r\nk=1\r\n");
    CIniFile ini;
    ASSERT_TRUE(ini.load(path.c_str()));
    struct Case {
        const char* from;
        const char* to;
        bool renamed;
    };
    // The order matters: the refused cases must leave the first section as it was, so that the
    // last one can still rename it. A name in use is refused, so two sections are never merged.
    const Case cases[] = {
        {"Door   NO.1", "Yard   NO.1", false},  // taken
        {"Gate   NO.1", "Porch   NO.1", false}, // no such section
        {"Door   NO.1", "", false},
        {"", "Porch   NO.1", false},
        {" Door   NO.1 ", "Porch   NO.1", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini.renameSection(c.from, c.to), c.renamed) << c.from << " -> " << c.to;
    EXPECT_EQ(valueOf(ini, "Porch   NO.1", "THRESHOLD"), "20");
    EXPECT_EQ(ini.entryCount("Door   NO.1"), -1);
    // The old name is free again and starts a section at the end of the file, behind [END], while
    // the renamed one stays first.
    EXPECT_TRUE(ini.setString("Door   NO.1", "THRESHOLD", "7"));
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(ReadFileBytes(path), "\r\n[Porch   NO.1]\r\nTHRESHOLD=20\r\n\r\n[Yard   NO.1]\r\n"
                                   "THRESHOLD=5\r\n\r\n[END]\r\nk=1\r\n\r\n[Door   NO.1]\r\n"
                                   "THRESHOLD=7\r\n");
}
