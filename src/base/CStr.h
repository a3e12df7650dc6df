#pragma once

// Heap text string of 8-bit characters. A string may hold no buffer at all;
// every operation treats that as the empty text.
class CStr {
  public:
    CStr();
    CStr(const char* text);
    CStr(const CStr& other);
    CStr(CStr&& other) noexcept;
    virtual ~CStr();

    CStr& operator=(const char* text);
    CStr& operator=(const CStr& other);
    CStr& operator=(CStr&& other) noexcept;

    void append(const char* text);
    CStr operator+(const char* text) const;
    bool format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    // Never null: a string without buffer gives "".
    const char* c_str() const { return m_buf ? m_buf : ""; }
    // The raw buffer, null when the string holds none.
    char* data() const { return m_buf; }
    char* at(int index) const { return m_buf ? m_buf + index : nullptr; }

    int length() const;
    bool isEmpty() const { return !m_buf || m_buf[0] == '\0'; }
    bool equals(const char* text) const;

    void trim();
    void toUpper();
    void toLower();
    bool reserve(int size, bool keep);

  private:
    void replaceWithCopy(const char* text);

    char* m_buf;
};

// The value of a hexadecimal digit (either case); -1 for any other character.
int HexDigitValue(char c);
