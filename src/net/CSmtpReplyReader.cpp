/*
 * Turns bytes, however reads split them, into queued replies. Each character passes through
 * takeChar, which keeps a line's first four for headBroken and has finish queue the text; take
 * hands replies out oldest first. A half-received line stays in the members until more bytes or
 * reset.
 */
#include "CSmtpReplyReader.h"

#include <cctype>

void CSmtpReplyReader::feed(const char* bytes, int length) {
    for (int i = 0; i < length; ++i)
        takeChar(bytes[i]);
}

void CSmtpReplyReader::takeChar(char c) {
    if (m_skipLine) {
        m_skipLine = c != '\n';
        return;
    }
    if (m_lineLength < sizeof m_lineHead)
        m_lineHead[m_lineLength] = c;
    ++m_lineLength;
    if (m_current.size() < kMaxReply)
        m_current += c;
    if (headBroken()) {
        finish(0);
        // In "25\n" the newline itself breaks the head and ends the line, so nothing is left to
        // skip.
        m_skipLine = c != '\n';
    } else if (c == '\n' && m_lineHead[3] != '-') {
        // Every kept digit has passed headBroken: "250" gives 200 + 50 + 0.
        finish((m_lineHead[0] - '0') * 100 + (m_lineHead[1] - '0') * 10 + (m_lineHead[2] - '0'));
    } else if (c == '\n') {
        m_lineLength = 0;
    }
}

// Judged as soon as the character arrives, so that a line that cannot be a
// reply never has to end first.
bool CSmtpReplyReader::headBroken() const {
    const size_t at = m_lineLength - 1;
    if (at >= sizeof m_lineHead)
        return false;
    const char c = m_lineHead[at];
    if (at < 3)
        return !isdigit(static_cast<unsigned char>(c));
    return c != ' ' && c != '-' && c != '\r' && c != '\n';
}

void CSmtpReplyReader::finish(int code) {
    m_ready.push_back(Reply{m_current, code});
    m_current.clear();
    m_lineLength = 0;
}

bool CSmtpReplyReader::take(Reply& reply) {
    if (m_ready.empty())
        return false;
    reply = std::move(m_ready.front());
    m_ready.pop_front();
    return true;
}

void CSmtpReplyReader::reset() {
    m_ready.clear();
    m_current.clear();
    m_lineLength = 0;
    m_skipLine = false;
}
