#pragma once

#include "SettingsSchema.h"
#include "base/CStr.h"
#include "base/FrameTypes.h"

class CIniFile;

// What a camera's own section says, read once when its window attaches the
// device. Only what is present is applied; the rest stays as the camera and
// the renderer have it.
struct CCameraSettings {
    bool hasSection = false;
    // The picture properties to apply: present and not -1 (only with a section).
    bool applyProperty[Schema::PROPERTY_COUNT] = {};
    int property[Schema::PROPERTY_COUNT] = {};
    // Automatic control for an applied property (its _AUTO key above 0).
    bool automatic[Schema::PROPERTY_COUNT] = {};
    // Width, height and rate, only when all three are present in the section.
    bool hasFormat = false;
    int width = Schema::IMAGE_WIDTH.whenMissing;
    int height = Schema::IMAGE_HEIGHT.whenMissing;
    int frameRate = Schema::FRAME_RATE.whenMissing;
    int threshold = Schema::MOTION_THRESHOLD.whenMissing; // as stored; the detector clamps it
    int detectMode = Schema::DETECT_MODE.whenMissing;     // unknown values are the simple mode
    int minArea = Schema::MIN_AREA.whenMissing;           // as stored; the detector clamps it
    bool hasPreviewTime = false;
    bool previewTime = true;
    bool hasTimeColor = false;
    int red = 0, green = 0, blue = 0;
    SYSTEMTIME start{}; // the moment of reading when missing or unreadable
    SYSTEMTIME stop{};
    int startMode = Schema::START_MODE.whenMissing;
    int detect = Schema::DETECT.whenMissing; // above 0: detection resumes
    CStr testScene;                          // empty when missing
    CStr mask;                               // as stored; the detector reads it

    void load(CIniFile& store, const char* section);

  private:
    void loadProperties(CIniFile& store, const char* section);
    void loadFormat(CIniFile& store, const char* section);
    void loadOverlay(CIniFile& store, const char* section);
    static void loadTime(CIniFile& store, const char* section, const char* key, SYSTEMTIME& out);
};
