/*
 * Owns a heap string without storing its length or capacity; the length is measured with strlen on
 * demand. m_buf is either null or zero-terminated, and null can come from a move, reserve(0) or a
 * failed allocation in a constructor, so the methods here check for it. Assigning or appending
 * when memory runs out keeps the former text and gives the caller no sign of it.
 */
#include "CStr.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

CStr::CStr() : m_buf(static_cast<char*>(calloc(1, 1))) {}

CStr::CStr(const char* text) : m_buf(nullptr) {
    replaceWithCopy(text);
}

CStr::CStr(const CStr& other) : m_buf(nullptr) {
    replaceWithCopy(other.m_buf);
}

CStr::CStr(CStr&& other) noexcept : m_buf(other.m_buf) {
    other.m_buf = nullptr;
}

CStr::~CStr() {
    free(m_buf);
}

CStr& CStr::operator=(const char* text) {
    if (text != m_buf)
        replaceWithCopy(text);
    return *this;
}

CStr& CStr::operator=(const CStr& other) {
    if (this != &other)
        replaceWithCopy(other.m_buf);
    return *this;
}

CStr& CStr::operator=(CStr&& other) noexcept {
    // The swap hands the former text to other, whose destructor frees it.
    std::swap(m_buf, other.m_buf);
    return *this;
}

void CStr::replaceWithCopy(const char* text) {
    const size_t n = text ? strlen(text) : 0;
    char* copy = static_cast<char*>(malloc(n + 1));
    if (!copy)
        return;
    if (n)
        memcpy(copy, text, n);
    copy[n] = '\0';
    // Freed only after the copy, so text may point into this string's own buffer.
    free(m_buf);
    m_buf = copy;
}

void CStr::append(const char* text) {
    if (!text || !*text)
        return;
    const size_t old = m_buf ? strlen(m_buf) : 0;
    const size_t add = strlen(text);
    // The added text must not come from this string, because realloc may move the block and free
    // the old one.
    char* grown = static_cast<char*>(realloc(m_buf, old + add + 1));
    if (!grown)
        return;
    if (!m_buf)
        grown[0] = '\0';
    memcpy(grown + old, text, add + 1);
    m_buf = grown;
}

CStr CStr::operator+(const char* text) const {
    CStr result(*this);
    result.append(text);
    return result;
}

bool CStr::format(const char* fmt, ...) {
    if (!fmt || !*fmt)
        return false;
    // This is a first guess; vsnprintf returns the length it needs. For "%s" the size starts at 2
    // + 128 = 130; a result of 200 characters gives n = 200, and the second pass uses 201.
    size_t size = strlen(fmt) + 128;
    for (;;) {
        char* buf = static_cast<char*>(malloc(size));
        if (!buf)
            return false;
        va_list args;
        // Started anew on each pass, because vsnprintf uses up the argument list.
        va_start(args, fmt);
        const int n = vsnprintf(buf, size, fmt, args);
        va_end(args);
        free(m_buf);
        m_buf = buf;
        if (n < 0)
            size *= 2;
        else if (static_cast<size_t>(n) >= size)
            size = static_cast<size_t>(n) + 1;
        else
            return true;
    }
}

int CStr::length() const {
    return m_buf ? static_cast<int>(strlen(m_buf)) : 0;
}

bool CStr::equals(const char* text) const {
    // A null buffer equals only a null text, not "".
    if (!m_buf || !text)
        return !m_buf && !text;
    return strcmp(m_buf, text) == 0;
}

void CStr::trim() {
    if (!m_buf)
        return;
    const char* start = m_buf;
    while (*start == ' ')
        ++start;
    size_t n = strlen(start);
    while (n > 0 && start[n - 1] == ' ')
        --n;
    // Source and target overlap, hence memmove. For "  ab " start is 2 characters in and n ends at
    // 2.
    memmove(m_buf, start, n);
    m_buf[n] = '\0';
}

// Changes ASCII letters only, whatever the locale, so the bytes of multibyte UTF-8 characters stay
// as they are.
void CStr::toUpper() {
    for (char* p = m_buf; p && *p; ++p)
        if (*p >= 'a' && *p <= 'z')
            *p = static_cast<char>(*p - 'a' + 'A');
}

void CStr::toLower() {
    for (char* p = m_buf; p && *p; ++p)
        if (*p >= 'A' && *p <= 'Z')
            *p = static_cast<char>(*p - 'A' + 'a');
}

// The size counts bytes including the terminator; 0 frees the buffer, and a new block is zeroed.
// With keep, the text survives a reallocation only if it fits whole: 5 characters need a size of
// at least 6.
bool CStr::reserve(int size, bool keep) {
    if (size < 0)
        return false;
    if (size == 0) {
        free(m_buf);
        m_buf = nullptr;
        return true;
    }
    const int len = length();
    if (m_buf && size == len) {
        if (!keep)
            m_buf[0] = '\0';
        return true;
    }
    char* buf = static_cast<char*>(calloc(static_cast<size_t>(size), 1));
    if (!buf)
        return false;
    if (keep && m_buf && len < size)
        memcpy(buf, m_buf, static_cast<size_t>(len) + 1);
    free(m_buf);
    m_buf = buf;
    return true;
}

// Gives 0 to 15, for example 11 for 'b' or 'B', and -1 for other characters, so callers must test
// for a negative result before combining digits.
int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
