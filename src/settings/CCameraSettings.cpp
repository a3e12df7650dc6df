/*
 * Fills a camera's settings from its section of the settings store. load resets everything to
 * defaults, reads properties and picture format only if the section exists, and then reads the
 * other keys in either case. The has and apply flags tell a stored value from a default.
 */
#include "CCameraSettings.h"

#include "CIniFile.h"
#include "base/DateTime.h"

void CCameraSettings::load(CIniFile& store, const char* section) {
    *this = CCameraSettings();
    // entryCount gives -1 for a missing section, so one without entries (0) still counts as
    // present.
    hasSection = store.entryCount(section) >= 0;
    if (hasSection) {
        loadProperties(store, section);
        loadFormat(store, section);
    }
    ReadCameraInt(store, section, Schema::MOTION_THRESHOLD, threshold);
    ReadCameraInt(store, section, Schema::DETECT_MODE, detectMode);
    ReadCameraInt(store, section, Schema::MIN_AREA, minArea);
    loadOverlay(store, section);
    loadTime(store, section, Schema::START, start);
    loadTime(store, section, Schema::STOP, stop);
    ReadCameraInt(store, section, Schema::START_MODE, startMode);
    ReadCameraInt(store, section, Schema::DETECT, detect);
    store.getString(section, Schema::TEST_SCENE, "", testScene);
    store.getString(section, Schema::MASK, "", mask);
}

void CCameraSettings::loadProperties(CIniFile& store, const char* section) {
    for (int i = 0; i < Schema::PROPERTY_COUNT; ++i) {
        bool present = ReadCameraInt(store, section, Schema::PROPERTIES[i], property[i]);
        // A stored "not offered" value counts as absent, which also keeps automatic off below,
        // whatever its own key says.
        applyProperty[i] = present && property[i] != Schema::PROPERTY_NOT_OFFERED;
        int autoFlag = Schema::PROPERTY_AUTOS[i].whenMissing;
        ReadCameraInt(store, section, Schema::PROPERTY_AUTOS[i], autoFlag);
        automatic[i] = applyProperty[i] && autoFlag > 0;
    }
}

void CCameraSettings::loadFormat(CIniFile& store, const char* section) {
    // Three separate reads, not one && chain, so a missing width does not keep the height and rate
    // from being read.
    bool hasWidth = ReadCameraInt(store, section, Schema::IMAGE_WIDTH, width);
    bool hasHeight = ReadCameraInt(store, section, Schema::IMAGE_HEIGHT, height);
    bool hasRate = ReadCameraInt(store, section, Schema::FRAME_RATE, frameRate);
    hasFormat = hasWidth && hasHeight && hasRate;
}

void CCameraSettings::loadOverlay(CIniFile& store, const char* section) {
    int shown = Schema::PREVIEW_TIME.whenMissing;
    hasPreviewTime = ReadCameraInt(store, section, Schema::PREVIEW_TIME, shown);
    previewTime = shown > 0;
    CStr colour;
    // A colour that is present but does not parse leaves the flag false, like a missing one.
    hasTimeColor = store.getString(section, Schema::TIME_COLOR, "", colour) &&
                   ParseRgb(colour.c_str(), red, green, blue);
}

void CCameraSettings::loadTime(CIniFile& store, const char* section, const char* key,
                               SYSTEMTIME& out) {
    // The current time goes in first as the fallback for a missing or unreadable entry.
    GetLocalTime(out);
    CStr text;
    store.getString(section, key, "", text);
    ParseDateTime(text.c_str(), out);
}
