#pragma once

#include <deque>
#include <string>

// Splits the bytes a mail server sends into whole replies (RFC 5321): every
// line is three digits followed by a space, a '-' (more lines follow) or its
// end, and a reply's code is that of its last line. A line of any other form
// ends its reply at once as malformed. A reply longer than kMaxReply bytes
// is cut there; its end and code still come from the server's last line.
class CSmtpReplyReader {
  public:
    static constexpr size_t kMaxReply = 8191;

    struct Reply {
        std::string text;
        int code = 0; // 0: malformed
    };

    void feed(const char* bytes, int length);
    // The oldest complete reply; false when none is complete yet.
    bool take(Reply& reply);
    // Forgets everything, for a new connection.
    void reset();

  private:
    void takeChar(char c);
    bool headBroken() const;
    void finish(int code);

    std::deque<Reply> m_ready;
    std::string m_current;
    char m_lineHead[4] = {};
    size_t m_lineLength = 0;
    bool m_skipLine = false; // the rest of a malformed line, whose reply has ended
};
