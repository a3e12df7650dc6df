#include "CSmtpReplyReader.h"

void CSmtpReplyReader::feed(const char* bytes, int length) {
    for (int i = 0; i < length; ++i) {
        const char c = bytes[i];
        if (m_lineLength < sizeof m_lineHead)
            m_lineHead[m_lineLength] = c;
        ++m_lineLength;
        if (!m_dropping && m_current.size() == kMaxReply) {
            m_ready.push_back(m_current);
            m_current.clear();
            m_dropping = true;
        }
        if (!m_dropping)
            m_current += c;
        if (c == '\n')
            endOfLine();
    }
}

void CSmtpReplyReader::endOfLine() {
    const bool continued = m_lineLength > sizeof m_lineHead && m_lineHead[3] == '-';
    m_lineLength = 0;
    if (continued)
        return;
    if (m_dropping)
        m_dropping = false;
    else
        m_ready.push_back(m_current);
    m_current.clear();
}

bool CSmtpReplyReader::take(std::string& reply) {
    if (m_ready.empty())
        return false;
    reply = m_ready.front();
    m_ready.pop_front();
    return true;
}

void CSmtpReplyReader::reset() {
    m_ready.clear();
    m_current.clear();
    m_lineLength = 0;
    m_dropping = false;
}
