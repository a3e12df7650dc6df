/*
 * Builds a multipart mail as one block of bytes and reads a composed one back. addRecipient and
 * addAttachment check their input and store it under lower-cased keys; composing then writes the
 * recipient text, the header and the base64 parts into m_message, whose size is worked out
 * beforehand. loadComposed goes the other way: it takes sender and recipients from the first two
 * header lines and keeps the bytes as they came.
 */
#include "CMailMessage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CMailAttachment.h"
#include "CMailRecipient.h"
#include "MailText.h"
#include "base/CBase64.h"
#include "base/DateTime.h"
#include "base/Log.h"

namespace {

// Two hyphens plus the boundary named in headerText, as MIME wants it in front of each part;
// appendParts adds two more behind it to end the mail. The two texts must change together.
constexpr const char* kBoundaryLine = "----=_NextPart_KQ_Mail_Boundary";
// Mail lines stay within SMTP's 1000-character limit: base64 text goes out
// in lines of 76 characters (57 bytes), joined by CR LF.
constexpr int32_t kBase64LineChars = 76;
constexpr int32_t kBytesPerLine = 57;
// Bytes encoded per step (whole lines, so that the steps join into one
// text): the text goes through a small buffer that stays in the cache.
constexpr int32_t kEncodeStep = kBytesPerLine * 860;

// Must match what AppendBase64 writes, since the room is reserved by it. 57 bytes give 76
// characters and no break; 58 bytes give 80 characters and one CR LF, so 82; 0 bytes give 0.
int64_t Base64Length(int64_t bytes) {
    const int64_t chars = 4 * ((bytes + 2) / 3);
    return chars + (chars > 0 ? 2 * ((chars - 1) / kBase64LineChars) : 0);
}

// Appends the base64 text of the bytes in lines; the room must be reserved.
bool AppendBase64(CByteBuffer& out, const uint8_t* data, int32_t length) {
    CBase64 codec;
    // A full step of 49020 bytes divides by 3 and gives 65360 characters, exactly 860 lines.
    // Padding can thus appear only at the end of the last step.
    for (int32_t offset = 0; offset < length; offset += kEncodeStep) {
        const int32_t step = length - offset < kEncodeStep ? length - offset : kEncodeStep;
        if (!codec.encode(data + offset, step))
            return false;
        const uint8_t* text = codec.output().data();
        const int32_t chars = codec.output().length();
        for (int32_t at = 0; at < chars; at += kBase64LineChars) {
            const int32_t n = chars - at < kBase64LineChars ? chars - at : kBase64LineChars;
            // The break goes before each line but the very first, so the text ends without one;
            // the header or tail that follows brings its own.
            if ((offset > 0 || at > 0) && out.append("\r\n", 2) == 0)
                return false;
            if (out.append(text + at, n) == 0)
                return false;
        }
    }
    return true;
}

CStr Trimmed(const char* text) {
    CStr value(text);
    value.trim();
    return value;
}

// Splits at the first '@' and asks only for something other than blanks on both sides: "a@" and "
// @b" fail, while "a@b@c" passes with "b@c" on the right.
bool HasBothSides(const CStr& address) {
    const char* at = strchr(address.c_str(), '@');
    if (!at)
        return false;
    CStr local;
    // One more than the characters before the '@', for the closing zero.
    local.reserve(static_cast<int>(at - address.c_str()) + 1, false);
    memcpy(local.data(), address.c_str(), static_cast<size_t>(at - address.c_str()));
    local.data()[at - address.c_str()] = '\0';
    local.trim();
    return !local.isEmpty() && !Trimmed(at + 1).isEmpty();
}

void LogFileFailure(const char* what, const char* path, int error) {
    CStr line;
    line.format("Mail attachment %s %s: %s\n", path, what, strerror(error));
    WriteLog(line.c_str());
}

// The file's bytes into content; false (logged) when it cannot be read or is empty.
bool ReadWholeFile(const char* path, CByteBuffer& content) {
    FILE* file = fopen(path, "rb");
    if (!file) {
        LogFileFailure("cannot be opened", path, errno);
        return false;
    }
    bool ok = false;
    long size = -1;
    // Lengths are int32_t throughout, so larger files are turned away here. size stays -1 when
    // seeking or telling fails, which sends errno to the log instead of EFBIG.
    if (fseek(file, 0, SEEK_END) == 0 && (size = ftell(file)) > 0 && size < INT32_MAX &&
        fseek(file, 0, SEEK_SET) == 0) {
        content.clear();
        ok = content.reserve(static_cast<int32_t>(size), false) &&
             fread(content.data(), 1, static_cast<size_t>(size), file) == static_cast<size_t>(size);
        // fread wrote straight into the reserved room, so the length is set by hand, and only when
        // the whole file has arrived.
        if (ok)
            content.setLength(static_cast<int32_t>(size));
        else
            LogFileFailure("cannot be read", path, ferror(file) ? errno : ENOMEM);
    } else if (size != 0) {
        LogFileFailure("has no usable size", path, size < 0 ? errno : EFBIG);
    }
    fclose(file);
    return ok;
}

CStr AttachmentHeader(const CMailAttachment& attachment) {
    CStr head;
    // The first CR LF ends the last base64 line of the part before, the second makes the empty
    // line. appendParts calls this once to measure and once to write, so the same attachment must
    // give the same text both times.
    head.format("\r\n\r\n%s\r\n"
                "Content-type: application/octet-stream; name=%s\r\n"
                "Content-disposition: attachment; filename=%s\r\n"
                "Content-transfer-encoding: base64\r\n\r\n",
                kBoundaryLine, attachment.name.c_str(), attachment.name.c_str());
    return head;
}

// The text between the first "<" and ">" after start, or false.
bool NextBracketed(const char*& cursor, const char* end, CStr& out) {
    // Works on a range without closing zero, hence memchr. The cursor moves past the '>' only on
    // success, so repeated calls walk through a list of addresses.
    const char* open =
        static_cast<const char*>(memchr(cursor, '<', static_cast<size_t>(end - cursor)));
    const char* close =
        open ? static_cast<const char*>(memchr(open, '>', static_cast<size_t>(end - open)))
             : nullptr;
    if (!close)
        return false;
    // For "<a@b>" the distance is 4: three characters and the closing zero.
    out.reserve(static_cast<int>(close - open), false);
    memcpy(out.data(), open + 1, static_cast<size_t>(close - open - 1));
    out.data()[close - open - 1] = '\0';
    cursor = close + 1;
    return true;
}

// The line starting at cursor that begins with prefix, up to its CR LF.
bool HeaderLine(const char*& cursor, const char* end, const char* prefix, const char*& lineEnd) {
    const size_t prefixLength = strlen(prefix);
    if (static_cast<size_t>(end - cursor) < prefixLength ||
        memcmp(cursor, prefix, prefixLength) != 0)
        return false;
    // On success lineEnd is at the CR and cursor still at the start of the line, so the next line
    // begins at lineEnd + 2. A last line without CR LF does not count.
    for (lineEnd = cursor; lineEnd + 1 < end; ++lineEnd) {
        if (lineEnd[0] == '\r' && lineEnd[1] == '\n')
            return true;
    }
    return false;
}

} // namespace

bool CMailMessage::addRecipient(const char* address, const char* name) {
    CStr key = Trimmed(address);
    if (key.isEmpty())
        return false;
    // Lower-cased before the search, so the same address in other capitals is a duplicate and
    // gives false. The address is also stored and sent in this form.
    key.toLower();
    if (m_recipients.find(key.c_str()) || !HasBothSides(key))
        return false;
    // A line break or bracket would let the address write its own commands.
    if (!IsSafeMailText(key.c_str()) || !IsSafeMailText(name))
        return false;
    return m_recipients.insert(key.c_str(), new CMailRecipient(key.c_str(), name), true);
}

bool CMailMessage::addAttachment(const char* path) {
    CStr filePath = Trimmed(path);
    if (filePath.isEmpty())
        return false;
    // The file is opened under the path as given, since case can matter to the file system; only
    // the key, the stored path and the shown name are lowered. Two paths that differ only in case
    // count as one attachment.
    CStr key = filePath;
    key.toLower();
    if (m_attachments.find(key.c_str()))
        return false;
    CMailAttachment* attachment = new CMailAttachment;
    if (!ReadWholeFile(filePath.c_str(), attachment->content)) {
        // Not yet in m_attachments, so nothing else would free it.
        delete attachment;
        return false;
    }
    attachment->path = key;
    // "/tmp/Report.PDF" is shown as "report.pdf"; a path without a slash is the name itself.
    const char* slash = strrchr(key.c_str(), '/');
    attachment->name = slash ? slash + 1 : key.c_str();
    return m_attachments.insert(key.c_str(), attachment, true);
}

const char* CMailMessage::recipientAddress(int index) {
    CMailRecipient* recipient = static_cast<CMailRecipient*>(m_recipients.at(index));
    return recipient ? recipient->address.c_str() : nullptr;
}

MailStamp MailStamp::Now() {
    MailStamp stamp;
    const time_t now = time(nullptr);
    struct tm local;
    // Time and offset come from the same clock reading, so they fit together even around a clock
    // change.
    localtime_r(&now, &local);
    // struct tm counts years from 1900 and months from 0, while the day of the month starts at 1.
    stamp.local = MakeLocalTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                local.tm_hour, local.tm_min, local.tm_sec);
    // Seconds east of UTC to minutes: 28800 gives 480, and -18000 gives -300.
    stamp.utcOffset_min = static_cast<int>(local.tm_gmtoff / 60);
    stamp.messageId = NewMessageId();
    return stamp;
}

bool CMailMessage::compose() {
    return composeAt(MailStamp::Now());
}

// Time and message id come from the caller, so equal contents and an equal stamp give the same
// bytes. A false from the checks leaves an earlier message in place; appendParts clears it.
bool CMailMessage::composeAt(const MailStamp& stamp) {
    if (from.isEmpty() || m_recipients.count() == 0)
        return false;
    // The sender is written between brackets and the subject on a line of its own; a line break in
    // either would start another header line.
    if (!IsSafeMailText(from.c_str()) || strpbrk(subject.c_str(), "\r\n")) {
        WriteLog("Mail not composed: sender or subject holds a line break or bracket\n");
        return false;
    }
    // Has to come first, because headerText puts m_recipientText into the To line.
    buildRecipientText();
    return appendParts(headerText(stamp));
}

void CMailMessage::buildRecipientText() {
    m_recipientText = "";
    // Relies on at() giving null past the last entry. Two recipients give "A<a@h>,B<b@h>," and the
    // last comma is cut below; loadComposed finds the addresses again by their brackets.
    for (int i = 0; CMailRecipient* recipient = static_cast<CMailRecipient*>(m_recipients.at(i));
         ++i) {
        CStr one;
        one.format("%s<%s>,", recipient->name.c_str(), recipient->address.c_str());
        m_recipientText.append(one.c_str());
    }
    const int length = m_recipientText.length();
    if (length > 0)
        m_recipientText.data()[length - 1] = '\0';
}

CStr CMailMessage::headerText(const MailStamp& stamp) const {
    CStr head;
    // loadComposed expects From as the first line and To as the second, so their order must stay.
    // The empty line after Status ends the mail's header. The body is encoded without conversion,
    // so its bytes should already be in the charset named here.
    head.format("From: <%s>\r\nTo:%s\r\nSubject: %s\r\n"
                "Date: %s\r\nMessage-ID: %s\r\n"
                "MIME-Version: 1.0\r\nContent-Type: multipart/mixed;\r\n"
                "\tboundary=\"--=_NextPart_KQ_Mail_Boundary\"\r\n"
                "X-Priority: 3\r\nX-MSMail-Priority: Normal\r\nX-Mailer: KQ_Mailer\r\n"
                "Status:\r\n\r\nThis is a multi-part message in MIME format.\r\n\r\n"
                "%s\r\nContent-Type: text/plain;\r\n\tcharset=\"gb2312\"\r\n"
                "Content-Transfer-Encoding: base64\r\n\r\n",
                from.c_str(), m_recipientText.c_str(), subject.c_str(),
                MailDate(stamp.local, stamp.utcOffset_min).c_str(), stamp.messageId.c_str(),
                kBoundaryLine);
    return head;
}

bool CMailMessage::appendParts(const CStr& head) {
    CStr tail;
    tail.format("\r\n\r\n%s--\r\n", kBoundaryLine);
    // One block of the final size: the message is the only copy of the text.
    int64_t total = head.length() + Base64Length(body.length()) + tail.length();
    for (int i = 0;
         CMailAttachment* attachment = static_cast<CMailAttachment*>(m_attachments.at(i)); ++i)
        total +=
            AttachmentHeader(*attachment).length() + Base64Length(attachment->content.length());
    m_message.clear();
    // Compared in 64 bits before narrowing. An attachment of 1600000000 bytes gives 2133333336
    // characters, which would still fit, but its line breaks bring it to 2189473686, above
    // INT32_MAX.
    if (total > INT32_MAX || !m_message.reserve(static_cast<int32_t>(total), false)) {
        WriteLog("Mail not composed: not enough memory for the message\n");
        return false;
    }
    m_message.append(head.c_str(), head.length());
    bool complete =
        AppendBase64(m_message, reinterpret_cast<const uint8_t*>(body.c_str()), body.length());
    for (int i = 0;
         CMailAttachment* attachment = static_cast<CMailAttachment*>(m_attachments.at(i)); ++i) {
        const CStr part = AttachmentHeader(*attachment);
        m_message.append(part.c_str(), part.length());
        // One failed part marks the whole mail, and a later success cannot undo that.
        complete =
            AppendBase64(m_message, attachment->content.data(), attachment->content.length()) &&
            complete;
    }
    m_message.append(tail.c_str(), tail.length());
    if (!complete) {
        // A message with a part missing must not be left for sending.
        m_message.clear();
        WriteLog("Mail not composed: the text could not be encoded\n");
    }
    return complete;
}

bool CMailMessage::loadComposed(const uint8_t* bytes, int32_t length) {
    const char* cursor = reinterpret_cast<const char*>(bytes);
    // Null bytes or a length of 0 or less make an empty range, in which the search for the From
    // line fails.
    const char* end = cursor + (bytes && length > 0 ? length : 0);
    const char* lineEnd = nullptr;
    CStr address;
    if (!HeaderLine(cursor, end, "From: ", lineEnd) || !NextBracketed(cursor, lineEnd, address))
        return false;
    from = address;
    cursor = lineEnd + 2;
    if (!HeaderLine(cursor, end, "To:", lineEnd))
        return false;
    // Results are ignored on purpose of the count below: repeated or unusable addresses are
    // skipped, and only a mail with no recipient at all fails. Names in front of the brackets are
    // not kept.
    while (NextBracketed(cursor, lineEnd, address))
        addRecipient(address.c_str(), nullptr);
    if (m_recipients.count() == 0)
        return false;
    buildRecipientText();
    // The old message goes before the copy, so bytes must not point into m_message itself.
    m_message.clear();
    return m_message.append(bytes, length) == length;
}
