/*
 * Checks how CMailMessage turns a sender, recipients, a body and attachments into the bytes of a
 * mail, and how it reads such bytes back. Comparisons with the golden file go through
 * FillAlarmMail and composeAt with a fixed stamp, since the Message-ID from compose() differs from
 * mail to mail. The tables of recipients and attachments are fed to one object, so a row can
 * depend on the rows above it. The large attachment is decoded by Python's mail parser,
 * independent of the code under test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "NetTestSupport.h"
#include "base/DateTime.h"
#include "net/CMailMessage.h"
#include "net/MailText.h"

namespace {

// The moment and Message-ID of the golden file: a zone one hour east.
MailStamp Stamp(int year, int month, int day, int hour, int minute, int second) {
    MailStamp stamp;
    stamp.local = MakeLocalTime(year, month, day, hour, minute, second);
    stamp.utcOffset_min = 60;
    stamp.messageId = "<4040a205.golden@camera.example.com>";
    return stamp;
}

std::string Bytes(const CByteBuffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.data()),
                       static_cast<size_t>(buffer.length()));
}

// The alarm mail of the golden file: two recipients, one attachment.
void FillAlarmMail(CMailMessage& mail, const std::string& attachmentPath) {
    // An ASSERT here leaves just this helper: the calling test goes on with a partly filled mail.
    mail.from = "alarm@example.com";
    mail.subject = "Motion";
    mail.body = "Motion detected by camera USB Camera   NO.1";
    ASSERT_TRUE(mail.addRecipient("  Guard@Example.COM ", nullptr));
    ASSERT_TRUE(mail.addRecipient("desk@example.com", "Night Desk"));
    ASSERT_TRUE(mail.addAttachment(attachmentPath.c_str()));
}

// Works on a copy, since one test deletes the attachment. The file name matters because the
// composed mail carries it, in lower case.
std::string AttachmentCopy(const char* name) {
    const std::string path = TestSubfolder("attach") + "/" + name;
    WriteFileBytes(path, ReadFileBytes(NET_TEST_DATA "/attachment.bin"));
    return path;
}

} // namespace

TEST(MailMessage, ComposesTheGoldenBytes) {
    CMailMessage mail;
    FillAlarmMail(mail, AttachmentCopy("Motion-01.ZIP"));
    ASSERT_TRUE(mail.composeAt(Stamp(2004, 3, 5, 7, 8, 9)));
    EXPECT_EQ(ReadFileBytes(NET_TEST_DATA "/alarm-mail.golden"), Bytes(mail.message()));
    EXPECT_STREQ("<guard@example.com>,Night Desk<desk@example.com>", mail.recipientText().c_str());
}

TEST(MailMessage, ComposingAgainRebuildsWithTheNewDate) {
    CMailMessage mail;
    FillAlarmMail(mail, AttachmentCopy("Motion-01.ZIP"));
    ASSERT_TRUE(mail.composeAt(Stamp(2003, 1, 1, 0, 0, 0)));
    // The second call has to replace the first result: leftover bytes or the 2003 date would break
    // the match with the golden file.
    ASSERT_TRUE(mail.composeAt(Stamp(2004, 3, 5, 7, 8, 9)));
    EXPECT_EQ(ReadFileBytes(NET_TEST_DATA "/alarm-mail.golden"), Bytes(mail.message()));
}

TEST(MailMessage, AttachmentFileMayGoOnceComposed) {
    const std::string path = AttachmentCopy("Motion-01.ZIP");
    CMailMessage mail;
    FillAlarmMail(mail, path);
    // The file goes after addAttachment and before composeAt, so composing can't depend on the
    // path still being there.
    ASSERT_EQ(0, unlink(path.c_str()));
    ASSERT_TRUE(mail.composeAt(Stamp(2004, 3, 5, 7, 8, 9)));
    EXPECT_EQ(ReadFileBytes(NET_TEST_DATA "/alarm-mail.golden"), Bytes(mail.message()));
}

TEST(MailMessage, OneRecipientWithoutNameAndEmptyBody) {
    CMailMessage mail;
    mail.from = "a@b";
    ASSERT_TRUE(mail.addRecipient("c@d", nullptr));
    ASSERT_TRUE(mail.composeAt(Stamp(2004, 3, 5, 7, 8, 9)));
    const std::string text = Bytes(mail.message());
    EXPECT_NE(std::string::npos, text.find("\r\nTo:<c@d>\r\n"));
    EXPECT_NE(std::string::npos, text.find("\r\nDate: Fri, 5 Mar 2004 07:08:09 +0100\r\n"));
    // No body text and no attachment: the text part's header runs into the end.
    EXPECT_NE(std::string::npos,
              text.find("base64\r\n\r\n\r\n\r\n----=_NextPart_KQ_Mail_Boundary--\r\n"));
    // The searched text is 39 bytes long: two line ends (4), the closing boundary line (33) and
    // its line end (2). Its last position plus 39 equals the size only if nothing follows it.
    EXPECT_EQ(text.size(), text.rfind("\r\n\r\n----=_NextPart_KQ_Mail_Boundary--\r\n") + 39);
}

TEST(MailMessage, AddRecipientRules) {
    struct Case {
        const char* address;
        bool accepted;
    } cases[] = {
        {" Guard@Example.COM ", true},
        {"guard@example.com", false}, // same address in other capitals
        {"GUARD@EXAMPLE.COM", false},
        {"", false},
        {"   ", false},
        {"no-at-sign", false},
        {"  @example.com", false},
        {"guard@   ", false},
        {" x @ y ", true},
        {"a@b\r\nRCPT TO:<evil@x>", false}, // would write its own command
        {"<a@b>", false},
    };
    CMailMessage mail;
    for (const Case& c : cases)
        EXPECT_EQ(c.accepted, mail.addRecipient(c.address, nullptr)) << c.address;
    EXPECT_EQ(2, mail.recipientCount());
    // Index 0 is the address accepted last here and index 1 the earlier one; an index equal to the
    // count gives null. Blanks around an address are trimmed, those inside stay.
    EXPECT_STREQ("guard@example.com", mail.recipientAddress(1));
    EXPECT_STREQ("x @ y", mail.recipientAddress(0));
    EXPECT_EQ(nullptr, mail.recipientAddress(2));
}

TEST(MailMessage, AddAttachmentRules) {
    const std::string folder = TestSubfolder("attach-rules");
    WriteFileBytes(folder + "/Empty.zip", "");
    WriteFileBytes(folder + "/Data.ZIP", "x");
    struct Case {
        std::string path;
        bool accepted;
    } cases[] = {
        {"", false},
        {"   ", false},
        {folder + "/Empty.zip", false},
        {folder + "/missing.zip", false},
        {"  " + folder + "/Data.ZIP ", true},
        {folder + "/data.zip", false}, // same key once lower-cased
        {folder, false},               // a folder has no bytes to send
    };
    CMailMessage mail;
    for (const Case& c : cases)
        EXPECT_EQ(c.accepted, mail.addAttachment(c.path.c_str())) << c.path;
    mail.from = "a@b";
    mail.addRecipient("c@d", nullptr);
    ASSERT_TRUE(mail.composeAt(Stamp(2004, 3, 5, 7, 8, 9)));
    EXPECT_NE(std::string::npos, Bytes(mail.message()).find("name=data.zip\r\n"));
}

TEST(MailMessage, ComposeNeedsSenderAndRecipient) {
    CMailMessage noSender;
    noSender.addRecipient("c@d", nullptr);
    EXPECT_FALSE(noSender.compose());
    CMailMessage noRecipient;
    noRecipient.from = "a@b";
    EXPECT_FALSE(noRecipient.compose());
    CMailMessage brokenSender;
    // The line break would end the From header and add a Bcc header of its own.
    brokenSender.from = "a@b>\r\nBcc: <x@y";
    brokenSender.addRecipient("c@d", nullptr);
    EXPECT_FALSE(brokenSender.compose());
    EXPECT_EQ(0, brokenSender.message().length());
}

TEST(MailMessage, ComposedBytesLoadBackWithTheirEnvelope) {
    CMailMessage mail;
    FillAlarmMail(mail, AttachmentCopy("Motion-01.ZIP"));
    ASSERT_TRUE(mail.composeAt(Stamp(2004, 3, 5, 7, 8, 9)));
    CMailMessage kept;
    // The new object gets nothing but the bytes, so sender and addresses must be recovered from
    // the mail itself.
    ASSERT_TRUE(kept.loadComposed(mail.message().data(), mail.message().length()));
    EXPECT_STREQ("alarm@example.com", kept.from.c_str());
    ASSERT_EQ(2, kept.recipientCount());
    EXPECT_STREQ(mail.recipientAddress(0), kept.recipientAddress(0));
    EXPECT_STREQ(mail.recipientAddress(1), kept.recipientAddress(1));
    EXPECT_EQ(Bytes(mail.message()), Bytes(kept.message()));

    const std::string junk = "Subject: none\r\n";
    CMailMessage broken;
    EXPECT_FALSE(broken.loadComposed(reinterpret_cast<const uint8_t*>(junk.data()),
                                     static_cast<int32_t>(junk.size())));
}

// A large attachment crosses the encoder's steps: every line stays within
// SMTP's limit and a mail reader gets the file back byte for byte.
TEST(MailMessage, LargeAttachmentKeepsLinesShortAndDecodesWhole) {
    // 150001 is 3 * 50000 + 1, so the base64 text ends in a group with one data byte and two
    // padding signs.
    std::string content(150001, '\0');
    // The i / 251 term shifts the pattern as it goes on: byte 0 is 0 but byte 256 is 1, where the
    // product alone would repeat every 256 bytes. A lost or swapped block can therefore show.
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>((i * 7919 + i / 251) & 0xff);
    const std::string path = TestSubfolder("attach") + "/Motion-big.zip";
    WriteFileBytes(path, content);
    CMailMessage mail;
    FillAlarmMail(mail, path);
    ASSERT_TRUE(mail.composeAt(Stamp(2004, 3, 5, 7, 8, 9)));
    const std::string text = Bytes(mail.message());
    size_t longest = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find("\r\n", start);
        // Text after the last CR LF counts as a line too; start then passes the size and the loop
        // ends.
        end = end == std::string::npos ? text.size() : end;
        longest = std::max(longest, end - start);
        start = end + 2;
    }
    EXPECT_LE(longest, 998u);

    const std::string eml = TestSubfolder("attach") + "/big.eml";
    WriteFileBytes(eml, text);
    const std::string got = TestSubfolder("attach") + "/got.bin";
    // The script stands in double quotes on the command line, so it uses single quotes inside. It
    // takes the first part that has a file name and undoes its transfer encoding.
    const std::string script = "import email,sys\n"
                               "m=email.message_from_binary_file(open(sys.argv[1],'rb'))\n"
                               "p=[x for x in m.walk() if x.get_filename()][0]\n"
                               "open(sys.argv[2],'wb').write(p.get_payload(decode=True))\n";
    int status = -1;
    RunCommand("python3 -c \"" + script + "\" " + eml + " " + got, &status);
    ASSERT_EQ(0, status);
    EXPECT_TRUE(ReadFileBytes(got) == content);
}

// The offset is split into hours and minutes apart from its sign: 330 is 5 * 60 + 30, so -330
// gives -0530. The day has no leading zero, the clock fields do.
TEST(MailMessage, DatesInMailForm) {
    struct Case {
        SYSTEMTIME local;
        int offset_min;
        const char* text;
    } cases[] = {
        {MakeLocalTime(2026, 12, 15, 1, 39, 9), 60, "Tue, 15 Dec 2026 01:39:09 +0100"},
        {MakeLocalTime(2004, 2, 29, 23, 0, 0), -330, "Sun, 29 Feb 2004 23:00:00 -0530"},
        {MakeLocalTime(2000, 1, 1, 0, 0, 0), 0, "Sat, 1 Jan 2000 00:00:00 +0000"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.text, MailDate(c.local, c.offset_min).c_str());
}

// Every mail gets its own Message-ID, with a domain after the "@".
TEST(MailMessage, EachMailHasItsOwnMessageId) {
    std::string ids[2];
    for (std::string& id : ids) {
        CMailMessage mail;
        mail.from = "a@b";
        ASSERT_TRUE(mail.addRecipient("c@d", nullptr));
        ASSERT_TRUE(mail.compose());
        const std::string text = Bytes(mail.message());
        const size_t start = text.find("\r\nMessage-ID: <");
        ASSERT_NE(std::string::npos, start);
        // The header up to the blank has 14 characters, counting the leading CR LF, so the id
        // begins at '<'. The search for the end starts at start + 2, past that same CR LF.
        id = text.substr(start + 14, text.find("\r\n", start + 2) - start - 14);
        EXPECT_EQ('>', id.back()) << id;
        const size_t at = id.find('@');
        ASSERT_NE(std::string::npos, at) << id;
        // With '<' at 0, an '@' beyond 1 means at least one character before it; the next check
        // asks for one between '@' and '>'.
        EXPECT_GT(at, 1u);
        EXPECT_GT(id.size(), at + 2);
        EXPECT_EQ(std::string::npos, id.find_first_of(" \t", 0)) << id;
    }
    // The two mails are composed back to back, often within one second, so a time in seconds alone
    // wouldn't tell them apart.
    EXPECT_NE(ids[0], ids[1]);
}
