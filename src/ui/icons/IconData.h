#pragma once

// The program's icon set, in the order the main window keeps it. The
// pictures are drawn by the icon generator at build time and embedded.
enum IconId : int {
    ICON_ABOUT,
    ICON_APP,
    ICON_CAMERA_MINI,
    ICON_TOOL_SNAPSHOT,
    ICON_TOOL_NEW_CAMERA,
    ICON_TOOL_RECORD,
    ICON_TOOL_PLAYBACK,
    ICON_TOOL_STOP_SOUND,
    ICON_VIDEO,
    ICON_SOUND,
    ICON_SCHEDULE,
    ICON_PROGRAM,
    ICON_INTERNET,
    ICON_MOTION,
    ICON_NEW_CAMERA,
    ICON_OK,
    ICON_QUIT,
    ICON_RECORD,
    ICON_PLAY,
    ICON_FOLDERS,
    ICON_AVI_FOLDER,
    ICON_PICTURE_FOLDER,
    ICON_NETWORK,
    ICON_SAVE_AS,
    ICON_TEST,
    ICON_FORMAT,
    ICON_DEVICE,
    ICON_DEFAULT,
    ICON_PROGRAM_BROWSE,
    ICON_SOUND_BROWSE,
    ICON_TOOL_EVENTS,
    ICON_WEB,
    ICON_BROKER, // the MQTT page's tab
    ICON_COUNT
};

// One embedded picture file: GIF, or a Windows icon file.
struct IconBlob {
    const char* name;
    const unsigned char* bytes;
    unsigned size;
    bool windowsIcon;
};

extern const IconBlob kIconBlobs[ICON_COUNT];
