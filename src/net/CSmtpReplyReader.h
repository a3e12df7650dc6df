#pragma once

#include <deque>
#include <string>

// Splits the bytes a mail server sends into whole replies: a reply ends
// with a line whose fourth character is not '-' (RFC 5321 multi-line form).
// A reply longer than kMaxReply bytes is cut there; the rest of it is dropped.
class CSmtpReplyReader {
  public:
    static constexpr size_t kMaxReply = 8191;

    void feed(const char* bytes, int length);
    // The oldest complete (or cut) reply; false when none is complete yet.
    bool take(std::string& reply);
    // Forgets everything, for a new connection.
    void reset();
    // Bytes of the reply still being collected.
    const std::string& partial() const { return m_current; }

  private:
    void endOfLine();

    std::deque<std::string> m_ready;
    std::string m_current;
    char m_lineHead[4] = {};
    size_t m_lineLength = 0;
    bool m_dropping = false;
};
