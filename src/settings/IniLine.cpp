/*
 * Takes settings lines apart and renders text for writing back. Reading goes line by line:
 * ReadIniLine strips the line end, then the parsers test whether the line is an entry or a header
 * and return trimmed copies. The parsers leave their input unchanged, while SplitIniComment cuts
 * the line it is given. On the way out, AppendIniText grows the buffer by doubling.
 */
#include "IniLine.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

void cutAt(char* text, char mark) {
    char* found = text ? strchr(text, mark) : nullptr;
    if (found)
        *found = '\0';
}

CStr copyRange(const char* start, const char* end) {
    CStr result;
    const size_t n = static_cast<size_t>(end - start);
    if (result.reserve(static_cast<int>(n) + 1, false))
        memcpy(result.data(), start, n);
    return result;
}

// The buffer's own growth adds a fixed slack, which makes rendering a large
// store quadratic; doubling keeps it linear.
bool makeRoom(CByteBuffer& out, int32_t n) {
    // Computed in 64 bits because length plus n, or twice the capacity, may exceed an int32_t.
    // With length 1000, capacity 1024 and n 100, needed is 1100 and the new size 2048. A need
    // above INT32_MAX fails.
    const int64_t needed = int64_t(out.length()) + n;
    if (needed <= out.capacity())
        return true;
    const int64_t doubled = std::max<int64_t>(needed, int64_t(out.capacity()) * 2);
    const int64_t size = std::min<int64_t>(doubled, INT32_MAX);
    return needed <= size && out.reserve(static_cast<int32_t>(size), true);
}

bool appendBytes(CByteBuffer& out, const char* bytes, int32_t n) {
    return makeRoom(out, n) && out.append(bytes, n) != 0;
}

} // namespace

bool ReadIniLine(FILE* file, std::string& line) {
    char* buffer = nullptr;
    size_t capacity = 0;
    const ssize_t n = getline(&buffer, &capacity, file);
    if (n >= 0)
        line.assign(buffer, strcspn(buffer, "\r\n"));
    // getline may have allocated the buffer even when it fails, so it is freed on both ways out.
    free(buffer);
    return n >= 0;
}

CStr SplitIniComment(char* line) {
    char* hash = strchr(line, '#');
    if (!hash)
        return CStr();
    *hash = '\0';
    return TrimmedText(hash + 1);
}

bool ParseIniEntry(const char* line, CStr& key, CStr& value, CStr& comment) {
    const char* equals = strchr(line, '=');
    const char* hash = strchr(line, '#');
    // A '#' before the '=' makes the line a comment: "#a=b" is no entry, "a=#b" is one with the
    // value "#b".
    if (!equals || (hash && hash < equals))
        return false;
    key = copyRange(line, equals);
    key.trim();
    const char* start = equals + 1;
    // In "k=a#b", three tabs and "# note", the first '#' has no tab before it and stays in the
    // value. The match is the third tab; the loop below steps back over the other two, leaving
    // "a#b" and the comment "note".
    const char* mark = strstr(start, "\t#");
    if (!mark) {
        value = TrimmedText(start);
        comment = "";
        return true;
    }
    comment = TrimmedText(mark + 2);
    // The bound at start covers an empty value, where the tab follows the '=' directly.
    while (mark > start && (mark[-1] == '\t' || mark[-1] == ' '))
        --mark;
    value = copyRange(start, mark);
    value.trim();
    return true;
}

bool ParseIniHeader(const char* line, CStr& name) {
    const char* open = strchr(line, '[');
    const char* close = strchr(line, ']');
    // "[ab]" has a distance of 3 and passes, "[a]" has 2 and does not. A ']' before the '[' gives
    // a negative distance and fails too.
    if (!open || !close || close - open < 3)
        return false;
    CStr text = copyRange(open + 1, close);
    cutAt(text.data(), '\t');
    name = TrimmedText(text.c_str());
    return !name.isEmpty();
}

CStr TrimmedText(const char* text) {
    CStr result(text);
    result.trim();
    return result;
}

bool AppendIniText(CByteBuffer& out, const CStr& text) {
    static const char kCrLf[] = "\r\n";
    const char* start = text.c_str();
    for (const char* lf = strchr(start, '\n'); lf; lf = strchr(start, '\n')) {
        // An empty line has no bytes before its LF, so only the CR LF is appended. On failure, out
        // may already hold part of the text.
        if ((lf > start && !appendBytes(out, start, static_cast<int32_t>(lf - start))) ||
            !appendBytes(out, kCrLf, 2))
            return false;
        start = lf + 1;
    }
    // Text after the last LF is appended without a line end.
    return !*start || appendBytes(out, start, static_cast<int32_t>(strlen(start)));
}
