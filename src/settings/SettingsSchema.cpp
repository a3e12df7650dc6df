/*
 * Moves settings between the store and typed values; each reader and writer hands a setting's
 * section, key and default to the CIniFile it is given. Numbers are read in two ways: ReadInt
 * falls back to the default, while ParseExactInt refuses a bad text with a reason, and ReadPort
 * reaches it through ReadText and ParsePort. The remaining functions turn text into a folder, a
 * colour or a list position.
 */
#include "SettingsSchema.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include <cstring>

#include "CIniFile.h"
#include "base/AppGlobals.h"
#include "base/DateTime.h"

int ReadInt(CIniFile& store, const IntSetting& setting) {
    int value = setting.whenMissing;
    store.getInt(setting.section, setting.key, setting.whenMissing, value);
    return value;
}

CStr ReadText(CIniFile& store, const TextSetting& setting) {
    CStr value;
    store.getString(setting.section, setting.key, "", value);
    return value;
}

// A read that may also write: once the default is stored, later reads take it from the store and
// no longer from g_appDir.
CStr ReadFolder(CIniFile& store, const FolderSetting& setting) {
    CStr value;
    if (store.getString(setting.section, setting.key, "", value))
        return value;
    value = DefaultFolder(setting);
    store.setString(setting.section, setting.key, value.c_str());
    return value;
}

bool ReadCameraInt(CIniFile& store, const char* section, const CameraSetting& setting, int& value) {
    return store.getInt(section, setting.key, setting.whenMissing, value);
}

bool ParseExactInt(const IntSetting& setting, const char* text, const IntRange& range,
                   const char* expected, int& value, CStr& refusal) {
    CStr trimmed(text);
    trimmed.trim();
    long number = 0;
    bool whole = true;
    // Blank text skips strtol and stays 0, yet still has to pass the range check below.
    if (!trimmed.isEmpty()) {
        char* end = nullptr;
        errno = 0;
        number = strtol(trimmed.c_str(), &end, 10);
        // errno catches a number too big for long, and *end catches trailing text: "21x" stops at
        // the 'x'.
        whole = errno == 0 && *end == '\0';
    }
    // Compared as long, before the cast to int could cut a large number down into the range.
    if (!whole || number < range.low || number > range.high) {
        refusal.format("%s=%s is not %s", setting.key, text, expected);
        return false;
    }
    value = static_cast<int>(number);
    return true;
}

bool ParsePort(const IntSetting& setting, const char* text, int& port, CStr& refusal) {
    return ParseExactInt(setting, text, Schema::PORT_RANGE, "a port from 0 to 65535", port,
                         refusal);
}

bool ReadPort(CIniFile& store, const IntSetting& setting, int& port, CStr& refusal) {
    return ParsePort(setting, ReadText(store, {setting.section, setting.key}).c_str(), port,
                     refusal);
}

bool ServerNamesPort(const char* server) {
    const char* colon = server ? strchr(server, ':') : nullptr;
    // "host:2121" has no second ':' and gives true; "::1" has one and gives false.
    return colon && !strchr(colon + 1, ':');
}

bool WriteInt(CIniFile& store, const IntSetting& setting, int value) {
    return store.setInt(setting.section, setting.key, value);
}

bool WriteText(CIniFile& store, const TextSetting& setting, const char* value) {
    return store.setString(setting.section, setting.key, value);
}

bool WriteCameraInt(CIniFile& store, const char* section, const CameraSetting& setting, int value) {
    return store.setInt(section, setting.key, value);
}

CStr DefaultFolder(const FolderSetting& setting) {
    CStr folder;
    folder.format("%s/%s", g_appDir.c_str(), setting.leaf);
    return folder;
}

bool ParseRgb(const char* text, int& red, int& green, int& blue) {
    int r, g, b;
    // Parsed into locals because sscanf may fill some before it fails: "10:20" sets r and g, then
    // returns 2.
    if (!text || std::sscanf(text, "%d:%d:%d", &r, &g, &b) != 3)
        return false;
    if (r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255)
        return false;
    red = r;
    green = g;
    blue = b;
    return true;
}

int ChooseCompressor(const std::vector<CStr>& descriptions, const char* driver) {
    const bool byName = driver && driver[0] != '\0';
    int chosen = -1;
    for (int i = 0; i < static_cast<int>(descriptions.size()); ++i) {
        const char* text = descriptions[i].c_str();
        // No break, so a later equal name overwrites an earlier one: "b" in {"A", "b", "B"} gives
        // 2. The DivX branch keeps its first hit through chosen < 0.
        if (byName && strcasecmp(text, driver) == 0)
            chosen = i;
        else if (!byName && chosen < 0 && std::strstr(text, "DivX"))
            chosen = i;
    }
    if (chosen < 0 && !descriptions.empty())
        chosen = 0;
    return chosen;
}
