#pragma once

#include "base/CByteBuffer.h"
#include "base/CObject.h"
#include "base/CStr.h"
#include "base/CStrTable.h"
#include "base/FrameTypes.h"

// The moment and identity a composed mail carries; tests fix them.
struct MailStamp {
    SYSTEMTIME local{};
    int utcOffset_min = 0; // of the local time
    CStr messageId;        // with its angle brackets
    // The current local time with its offset and a new Message-ID.
    static MailStamp Now();
};

// An alarm mail, composed whole in memory on the alarm thread and handed
// with its ownership to the delivery worker.
class CMailMessage : public CObject {
  public:
    CMailMessage() = default;
    CMailMessage(const CMailMessage&) = delete;
    CMailMessage& operator=(const CMailMessage&) = delete;

    // One address per call, stored trimmed and lower-cased; name may be null.
    bool addRecipient(const char* address, const char* name);
    // Reads the whole file from the caller's path; key and shown name are
    // the lower-cased forms.
    bool addAttachment(const char* path);
    // Builds the message bytes with the current local time.
    bool compose();
    bool composeAt(const MailStamp& stamp);

    // Takes bytes that compose() made earlier (a kept mail): sender and
    // recipients come from its From and To lines. False when they are missing.
    bool loadComposed(const uint8_t* bytes, int32_t length);

    int recipientCount() { return m_recipients.count(); }
    // Null when index is out of range.
    const char* recipientAddress(int index);
    const CByteBuffer& message() const { return m_message; }
    const CStr& recipientText() const { return m_recipientText; }

    CStr from;
    CStr subject;
    CStr body;

  private:
    void buildRecipientText();
    CStr headerText(const MailStamp& stamp) const;
    bool appendParts(const CStr& head);

    CStr m_recipientText;
    CStrTable m_recipients{20};  // address -> CMailRecipient, owned
    CStrTable m_attachments{20}; // lower-cased path -> CMailAttachment, owned
    CByteBuffer m_message;
};
