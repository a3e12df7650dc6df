// Loads arbitrary bytes as a settings file. Every entry of the written form
// must be found in the store with its value, and a second load and save must
// write the same bytes again, unless a written line is longer than one read
// chunk (it is split on reading) or a section name has one character (from a
// header such as "[ a]"; written as "[a]", it is not accepted on reading).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "settings/CIniFile.h"
#include "settings/IniLine.h"

namespace {

struct Paths {
    std::string dir, input, first, second;
    Paths() {
        char pattern[] = "/dev/shm/ombrel-fuzz-XXXXXX";
        char fallback[] = "/tmp/ombrel-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made)
            made = mkdtemp(fallback);
        if (!made)
            abort();
        dir = made;
        input = dir + "/input.ini";
        first = dir + "/first.ini";
        second = dir + "/second.ini";
    }
    ~Paths() {
        for (const std::string& path : {input, first, second})
            unlink(path.c_str());
        rmdir(dir.c_str());
    }
};

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void check(bool ok) {
    if (!ok)
        abort();
}

std::vector<std::string> crLfLines(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(bytes.substr(start, end - start));
    check(start == bytes.size());
    return lines;
}

void checkEntry(CIniFile& ini, const std::string& section, const std::string& line) {
    // The written line reads back as the stored value, whatever it holds.
    CStr key, value, comment;
    check(ParseIniEntry(line.c_str(), key, value, comment) && !key.isEmpty());
    CStr stored;
    check(ini.getString(section.c_str(), key.c_str(), nullptr, stored));
    check(strcmp(value.c_str(), stored.c_str()) == 0);
    int number;
    ini.getInt(section.c_str(), key.c_str(), 0, number);
}

// Walks the written form: an empty line, then a header, then its entries.
// Returns whether reading the bytes again must give the same store.
bool checkWrittenForm(CIniFile& ini, const std::string& bytes) {
    const std::vector<std::string> lines = crLfLines(bytes);
    std::string section;
    int entries = 0;
    bool stable = true;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty()) {
            check(i + 1 < lines.size() && lines[i + 1][0] == '[');
            check(section.empty() || ini.entryCount(section.c_str()) == entries);
            const size_t close = lines[++i].find(']');
            check(close != std::string::npos && close >= 2);
            section = lines[i].substr(1, close - 1);
            stable = stable && section.size() >= 2;
            entries = 0;
        } else {
            check(!section.empty());
            checkEntry(ini, section, lines[i]);
            ++entries;
        }
    }
    check(section.empty() || ini.entryCount(section.c_str()) == entries);
    return stable;
}

std::string loadAndSave(const std::string& from, const std::string& to, CIniFile& ini) {
    check(ini.load(from.c_str()));
    // A set makes the store modified (and never empty), so that it is written.
    check(ini.setInt("zz-fuzz", "n", 1));
    unlink(to.c_str());
    check(ini.save(to.c_str()));
    return readBytes(to);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Paths paths;
    FILE* file = fopen(paths.input.c_str(), "wb");
    check(file && fwrite(data, 1, size, file) == size && fclose(file) == 0);
    CIniFile store;
    const std::string first = loadAndSave(paths.input, paths.first, store);
    const bool stable = checkWrittenForm(store, first);
    CIniFile reread;
    const std::string second = loadAndSave(paths.first, paths.second, reread);
    check(!stable || second == first);
    return 0;
}
