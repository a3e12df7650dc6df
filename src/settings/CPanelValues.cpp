#include "CPanelValues.h"

#include <cstring>

#include "CIniFile.h"
#include "PasswordProtection.h"

namespace {

// Which live value each setting of the panel feeds.
struct FlagField {
    const IntSetting& setting;
    // Names a member, not an object: the same row is applied to a local snapshot while loading and
    // to m_values, under the lock, when one value changes.
    bool PanelSnapshot::*field;
};
struct IntField {
    const IntSetting& setting;
    int PanelSnapshot::*field;
};
struct TextField {
    const TextSetting& setting;
    CStr PanelSnapshot::*field;
};
struct FolderField {
    const FolderSetting& setting;
    CStr PanelSnapshot::*field;
};

// A flag without a row here is not loaded, and set() and store() return false for it. The rows are
// read from the store in this order.
const FlagField kFlags[] = {
    {Schema::SAVE_PIC, &PanelSnapshot::savePic},
    {Schema::SAVE_AVI, &PanelSnapshot::saveAvi},
    {Schema::FTP_PIC, &PanelSnapshot::ftpPic},
    {Schema::FTP_AVI, &PanelSnapshot::ftpAvi},
    {Schema::MAIL_PIC, &PanelSnapshot::mailPic},
    {Schema::MAIL_AVI, &PanelSnapshot::mailAvi},
    {Schema::PLAY_SOUND, &PanelSnapshot::playSound},
    {Schema::EXEC_PRGM, &PanelSnapshot::execProgram},
    {Schema::PRGM_ONCE, &PanelSnapshot::programOnce},
    {Schema::REPEAT_SOUND, &PanelSnapshot::repeatSound},
    {Schema::OPEN_VIDEO, &PanelSnapshot::openAllVideo},
    {Schema::MAX_VIDEO, &PanelSnapshot::maximizeVideo},
    {Schema::MAX_MAIN, &PanelSnapshot::maximizeMain},
    {Schema::MAIL_NEED_AUTH, &PanelSnapshot::mailNeedAuth},
};

const IntField kInts[] = {
    {Schema::DURATION, &PanelSnapshot::holdTime_s},
    {Schema::PRE_SECONDS, &PanelSnapshot::preEvent_s},
    {Schema::QUALITY, &PanelSnapshot::quality_percent},
    {Schema::MAX_GB, &PanelSnapshot::retention_GiB},
    {Schema::MAX_DAYS, &PanelSnapshot::retention_days},
};

// FTP_PASSWD has no row because its stored form must be decoded before it may go live; loadTexts
// and storeFtpPassword handle it.
const TextField kTexts[] = {
    {Schema::DRIVER, &PanelSnapshot::compressor},   {Schema::SOUND, &PanelSnapshot::soundFile},
    {Schema::PRGM, &PanelSnapshot::program},        {Schema::RAS_ENTRY, &PanelSnapshot::connection},
    {Schema::MAIL_SVR, &PanelSnapshot::mailServer}, {Schema::MAIL_TO, &PanelSnapshot::mailTo},
    {Schema::MAIL_FROM, &PanelSnapshot::mailFrom},  {Schema::FTP_SVR, &PanelSnapshot::ftpServer},
    {Schema::FTP_USR, &PanelSnapshot::ftpUser},     {Schema::FTP_DIR, &PanelSnapshot::ftpDir},
};

const FolderField kFolders[] = {
    {Schema::AVI, &PanelSnapshot::aviFolder},
    {Schema::PIC, &PanelSnapshot::pictureFolder},
};

// Both parts must match, case included, so the same key in two sections stays two settings.
// Comparing the text rather than addresses lets a copy of a setting find its row.
bool SameKey(const char* section, const char* key, const char* otherSection, const char* otherKey) {
    return std::strcmp(section, otherSection) == 0 && std::strcmp(key, otherKey) == 0;
}

// The binding of a setting, or null when it is no live value.
template <class Field, size_t N, class Setting>
const Field* FindBinding(const Field (&fields)[N], const Setting& setting) {
    for (const Field& field : fields) {
        if (SameKey(field.setting.section, field.setting.key, setting.section, setting.key))
            return &field;
    }
    return nullptr;
}

CStr Trimmed(const char* text) {
    CStr value(text);
    value.trim();
    return value;
}

} // namespace

// Decoding happens at each call, so a snapshot itself carries just the protected form. The clear
// text exists only in the caller's string.
bool PanelSnapshot::ftpPassword(CStr& plain) const {
    return decodePassword(ftpPasswordStored, plain);
}

void CPanelValues::loadFrom(CIniFile& store) {
    // Filled without the lock, so threads asking for a snapshot do not wait for the store. What
    // the load does not read takes its default again: compressorIndex is -1 afterwards, until
    // setCompressor is called.
    PanelSnapshot values;
    loadFlags(store, values);
    loadTexts(store, values);
    CAutoLock lock(m_lock);
    m_values = values;
}

void CPanelValues::loadFlags(CIniFile& store, PanelSnapshot& values) {
    for (const FlagField& flag : kFlags)
        values.*flag.field = ReadInt(store, flag.setting) != 0;
    for (const IntField& number : kInts)
        values.*number.field = ReadInt(store, number.setting);
}

void CPanelValues::loadTexts(CIniFile& store, PanelSnapshot& values) {
    // Folders come before the other texts because ReadFolder may write a missing folder key into
    // the store, and the panel's reading order is kept that way.
    for (const FolderField& folder : kFolders)
        values.*folder.field = ReadFolder(store, folder.setting);
    for (const TextField& text : kTexts)
        values.*text.field = ReadText(store, text.setting);
    // Only a password that can be shown in the field is live.
    CStr stored = ReadText(store, Schema::FTP_PASSWD), plain;
    // When decoding fails the live password stays empty while the stored key is left as it is. The
    // decoded text is needed for this test only.
    if (decodePassword(stored, plain))
        values.ftpPasswordStored = stored;
}

PanelSnapshot CPanelValues::snapshot() const {
    // The return value is copied before the lock is released, so all its fields belong to the same
    // moment.
    CAutoLock lock(m_lock);
    return m_values;
}

// Spares callers that need this one number the copy of every text in the snapshot.
int CPanelValues::holdTime_s() const {
    CAutoLock lock(m_lock);
    return m_values.holdTime_s;
}

int CPanelValues::preEvent_s() const {
    CAutoLock lock(m_lock);
    return Schema::PRE_SECONDS_RANGE.clamp(m_values.preEvent_s);
}

int CPanelValues::clipPreEvent_s() const {
    CAutoLock lock(m_lock);
    return m_values.makesClip() ? Schema::PRE_SECONDS_RANGE.clamp(m_values.preEvent_s) : 0;
}

bool CPanelValues::set(const IntSetting& setting, int value) {
    if (const FlagField* flag = FindBinding(kFlags, setting)) {
        CAutoLock lock(m_lock);
        // Any value but 0 turns the flag on: 5 and -1 both become true.
        m_values.*flag->field = value != 0;
        return true;
    }
    const IntField* number = FindBinding(kInts, setting);
    if (!number)
        return false;
    CAutoLock lock(m_lock);
    m_values.*number->field = value;
    return true;
}

// Folders are texts too; both tables are searched by section and key.
bool CPanelValues::set(const TextSetting& setting, const char* text) {
    CStr PanelSnapshot::*field = nullptr;
    if (const TextField* binding = FindBinding(kTexts, setting))
        field = binding->field;
    else if (const FolderField* folder = FindBinding(kFolders, setting))
        field = folder->field;
    if (!field)
        return false;
    // Trimmed before the lock is taken, to keep the locked part down to one assignment.
    CStr value = Trimmed(text);
    CAutoLock lock(m_lock);
    m_values.*field = value;
    return true;
}

void CPanelValues::setCompressor(int index, const char* description) {
    CStr value = Trimmed(description);
    // Index and description change under one lock, so no snapshot pairs the new index with the old
    // description.
    CAutoLock lock(m_lock);
    m_values.compressorIndex = index;
    m_values.compressor = value;
}

bool CPanelValues::store(CIniFile& store, const IntSetting& setting, int value) {
    // Makes the stored number agree with the live flag: 7 is written as 1. A setting from kInts
    // keeps its value.
    if (FindBinding(kFlags, setting))
        value = value != 0 ? 1 : 0;
    // The order matters: an unknown setting ends here before WriteInt is reached. When WriteInt
    // itself fails the result is false too, but the live value has already changed.
    return set(setting, value) && WriteInt(store, setting, value);
}

bool CPanelValues::store(CIniFile& store, const TextSetting& setting, const char* text) {
    return set(setting, text) && WriteText(store, setting, text);
}

void CPanelValues::storeCompressor(CIniFile& store, int index, const char* description) {
    setCompressor(index, description);
    WriteText(store, Schema::DRIVER, description);
}

void CPanelValues::storeFtpPassword(CIniFile& store, const char* plain) {
    CStr stored;
    // A failed encoding leaves the local string empty, and that empty string is what clears the
    // live password below.
    if (encodePassword(CStr(plain), stored))
        WriteText(store, Schema::FTP_PASSWD, stored.c_str());
    CAutoLock lock(m_lock);
    m_values.ftpPasswordStored = stored;
}
