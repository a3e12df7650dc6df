#pragma once

#include "SettingsSchema.h"
#include "base/CCriticalSection.h"
#include "base/CStr.h"

class CIniFile;

// One copy of the control panel's values that other threads act on.
struct PanelSnapshot {
    // MOTION_HANDLE
    bool savePic = true;
    bool saveAvi = true;
    bool ftpPic = false;
    bool ftpAvi = false;
    bool mailPic = false;
    bool mailAvi = false;
    bool playSound = true;
    bool execProgram = false;
    int holdTime_s = Schema::DURATION.whenMissing;    // DURATION as read, not clamped
    int preEvent_s = Schema::PRE_SECONDS.whenMissing; // PRE_SECONDS as read, not clamped
    // CODEC: the compressor list's current item
    CStr compressor;
    int compressorIndex = -1; // position in the compressor list; -1 none
    int quality_percent = Schema::QUALITY.whenMissing;
    int retention_GiB = Schema::MAX_GB.whenMissing;    // 0: no size limit
    int retention_days = Schema::MAX_DAYS.whenMissing; // 0: no age limit
    // DIRECTORY
    CStr aviFolder;
    CStr pictureFolder;
    CStr soundFile;
    CStr program;
    bool repeatSound = false;
    bool programOnce = true;
    // STARTUP
    bool maximizeMain = false;
    bool openAllVideo = false;
    bool maximizeVideo = false;
    // SERVER_ACCOUNT
    CStr connection;
    CStr mailServer;
    CStr mailTo;
    CStr mailFrom;
    bool mailNeedAuth = false;
    CStr ftpServer;
    CStr ftpUser;
    CStr ftpPasswordStored; // protected form; empty when the field is empty
    CStr ftpDir;

    // The FTP password in clear, for the moment of use; false when none.
    bool ftpPassword(CStr& plain) const;
    // An alarm action that needs the event's clip is ticked.
    bool makesClip() const { return saveAvi || ftpAvi || mailAvi; }
};

// The live values of the control panel (main window), shared with the alarm
// threads, the delivery worker and the motion detectors. The panel's
// handlers change a value and its settings key together on the
// user-interface thread; other threads take a snapshot per job or frame.
// Without a window it is filled from the settings store alone.
class CPanelValues {
  public:
    // Reads every global setting the panel shows, in the panel's order.
    // DIRECTORY/AVI and PIC are written into the store when missing.
    void loadFrom(CIniFile& store);

    PanelSnapshot snapshot() const;
    int holdTime_s() const;
    // PRE_SECONDS within its range.
    int preEvent_s() const;
    // The same while an action that makes a clip is ticked, else 0: only a
    // clip begins with those seconds.
    int clipPreEvent_s() const;

    // Live value only (a widget shows something the store need not hold).
    // A flag is on for any value but 0; a text (a folder too) is trimmed.
    // False, with nothing changed, for a setting that is no live value.
    bool set(const IntSetting& setting, int value);
    bool set(const TextSetting& setting, const char* text);
    void setCompressor(int index, const char* description);

    // Live value and settings key together, as a widget change does; a flag
    // is stored as 1 or 0. False, with nothing changed, for a setting that
    // is no live value.
    bool store(CIniFile& store, const IntSetting& setting, int value);
    bool store(CIniFile& store, const TextSetting& setting, const char* text);
    // The compressor chosen in the list; DRIVER becomes its description.
    void storeCompressor(CIniFile& store, int index, const char* description);
    // The password field's text: stored protected; an empty or unprotectable
    // text leaves the stored key alone and clears the live password.
    void storeFtpPassword(CIniFile& store, const char* plain);

  private:
    static void loadFlags(CIniFile& store, PanelSnapshot& values);
    static void loadTexts(CIniFile& store, PanelSnapshot& values);

    mutable CCriticalSection m_lock; // guards m_values
    PanelSnapshot m_values;
};
