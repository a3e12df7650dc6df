#include <gtest/gtest.h>

#include <string>

#include "TestData.h"
#include "settings/CIniFile.h"

namespace {

// What one lookup after loading a file should give: the value, or
// "<none>" when the entry must not exist.
struct Lookup {
    std::string section;
    std::string key;
    std::string value;
};

struct ParseCase {
    const char* name;
    std::string file;
    Lookup lookup;
};

std::string lookUp(CIniFile& ini, const Lookup& lookup) {
    CStr value;
    const bool found = ini.getString(lookup.section.c_str(), lookup.key.c_str(), "<none>", value);
    return found ? value.c_str() : "<none>";
}

// A line far longer than any read buffer: one entry, read whole.
std::string longLine() {
    return "[sec]\na=" + std::string(1021, 'x') + "b=" + std::string(3000, 'y') + "\n";
}

const ParseCase kCases[] = {
    {"one character header ignored", "[a]\nk=v\n", {"a", "k", "<none>"}},
    {"two character header accepted", "[ab]\nk=v\n", {"ab", "k", "v"}},
    {"blanks around the name removed", "[  ab  ]\nk=v\n", {"ab", "k", "v"}},
    {"name cut at its first tab", "[ab\tcd]\nk=v\n", {"ab", "k", "v"}},
    {"name of blanks and a tab dropped", "[sec]\n[ \t ]\nk=v\n", {"sec", "k", "v"}},
    {"first closing bracket ends the name", "[ab]cd]\nk=v\n", {"ab", "k", "v"}},
    {"one character before the first ] drops it", "[sec]\n[a]bc]\nk=v\n", {"sec", "k", "v"}},
    {"closing bracket before the opening one", "[sec]\n]x[abc]\nk=v\n", {"sec", "k", "v"}},
    {"keys are case-sensitive", "[sec]\nKEY=v\n", {"sec", "key", "<none>"}},
    {"upper-case key found", "[sec]\nKEY=v\n", {"sec", "KEY", "v"}},
    {"section names are case-sensitive", "[SEC]\nk=v\n", {"sec", "k", "<none>"}},
    {"blanks around = removed, ; kept",
     "[sec]\n  key  =  the value ; rest\n",
     {"sec", "key", "the value ; rest"}},
    {"# inside a value kept", "[sec]\nk=va#lue\n", {"sec", "k", "va#lue"}},
    {"# after a blank kept", "[sec]\nk=Door #1\n", {"sec", "k", "Door #1"}},
    {"# after a tab starts the comment", "[sec]\nk=va;l#ue \t\t#note\n", {"sec", "k", "va;l#ue"}},
    {"tab inside a value kept", "[sec]\nk=v\tw\n", {"sec", "k", "v\tw"}},
    {"tab before = stays in the key", "[sec]\nk\t=v\n", {"sec", "k\t", "v"}},
    {"tab before = : plain key missing", "[sec]\nk\t=v\n", {"sec", "k", "<none>"}},
    {"empty value allowed", "[sec]\nk=\n", {"sec", "k", ""}},
    {"value may hold =", "[sec]\nk=a=b\n", {"sec", "k", "a=b"}},
    {"first of two equal keys wins", "[sec]\nk=1\nk=2\n", {"sec", "k", "1"}},
    {"repeated section's entries join the first",
     "[sec]\nk=1\n[other]\n[sec]\nk=2\nm=3\n",
     {"sec", "m", "3"}},
    {"repeated section: first entry of a key still wins",
     "[sec]\nk=1\n[other]\n[sec]\nk=2\n",
     {"sec", "k", "1"}},
    {"entries before the first section dropped", "k=v\n[sec]\n", {"sec", "k", "<none>"}},
    {"= and brackets before a section make a header", "k=[ab]\nx=1\n", {"ab", "x", "1"}},
    {"= and brackets inside a section make an entry", "[sec]\n[ab=c]\n", {"sec", "[ab", "c]"}},
    {"header with # has no ] and joins the section before",
     "[sec]\n[a#b]\nk=v\n",
     {"sec", "k", "v"}},
    {"name with ] comes back as the part before", "[ab]cd]\nk=v\n", {"ab", "k", "v"}},
    {"CR LF line ends", "[sec]\r\nk=v\r\n", {"sec", "k", "v"}},
    {"line cut at a lone CR", "[sec]\nk=v\rjunk\n", {"sec", "k", "v"}},
    {"last line without line end", "[sec]\nk=v", {"sec", "k", "v"}},
    {"comment-only line dropped", "[sec]\n# k=v\n", {"sec", "k", "<none>"}},
    {"indented comment-only line dropped", "[sec]\n \t # k=v\n", {"sec", "k", "<none>"}},
    {"long line read whole",
     longLine(),
     {"sec", "a", std::string(1021, 'x') + "b=" + std::string(3000, 'y')}},
    {"long line makes no second entry", longLine(), {"sec", "b", "<none>"}},
};

} // namespace

TEST(CIniFileParse, Table) {
    TempDir dir;
    const std::string path = dir.file("ombrel.ini");
    for (const ParseCase& c : kCases) {
        WriteFileBytes(path, c.file);
        CIniFile ini;
        ASSERT_TRUE(ini.load(path.c_str())) << c.name;
        EXPECT_EQ(lookUp(ini, c.lookup), c.lookup.value) << c.name;
        EXPECT_FALSE(ini.isModified()) << c.name;
    }
}
