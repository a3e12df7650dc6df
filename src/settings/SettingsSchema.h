#pragma once

#include <vector>

#include "base/CStr.h"
#include "base/FrameTypes.h"

class CIniFile;

// Every section and key of the settings file with its default, in one place.
// Readers and writers name a setting by these constants and never spell a
// key themselves.

constexpr const char* SECTION_MOTION_HANDLE = "MOTION_HANDLE";
constexpr const char* SECTION_CODEC = "CODEC";
constexpr const char* SECTION_DIRECTORY = "DIRECTORY";
constexpr const char* SECTION_STARTUP = "STARTUP";
constexpr const char* SECTION_SERVER_ACCOUNT = "SERVER_ACCOUNT";
// One name=address entry per network camera, the address without password;
// the passwords, protected, under the same names in the second section.
constexpr const char* SECTION_NETWORK_CAMERAS = "NETWORK_CAMERAS";
constexpr const char* SECTION_NETWORK_CAMERA_PASSWORDS = "NETWORK_CAMERA_PASSWORDS";
// A camera's small stream, beside its address; it logs in with the camera's password.
constexpr const char* SECTION_NETWORK_CAMERA_SMALL_STREAMS = "NETWORK_CAMERA_SMALL_STREAMS";
constexpr const char* SECTION_RETENTION = "RETENTION";
constexpr const char* SECTION_VIEW = "VIEW";
constexpr const char* SECTION_WEB = "WEB";
// One NAME=<password hash> entry per user of the web page (settings/WebUsers).
constexpr const char* SECTION_WEB_USERS = "WEB_USERS";
constexpr const char* SECTION_MQTT = "MQTT";

// An integer or flag of a global section (flags: 1 on, 0 off).
struct IntSetting {
    const char* section;
    const char* key;
    int whenMissing;
};

// A text of a global section; missing means empty.
struct TextSetting {
    const char* section;
    const char* key;
};

// A folder that defaults to the folder `leaf` beside the program and is
// written into the store when missing.
struct FolderSetting : TextSetting {
    const char* leaf;
};

// A key of a camera's own section (named by the camera entry).
struct CameraSetting {
    const char* key;
    int whenMissing;
};

// What a spinner can show; values read from the file may lie outside.
struct IntRange {
    int low;
    int high;
    int clamp(int value) const { return value < low ? low : value > high ? high : value; }
};

namespace Schema {

// MOTION_HANDLE: the alarm actions, one set for all cameras.
inline constexpr IntSetting SAVE_PIC{SECTION_MOTION_HANDLE, "SAVE_PIC", 1};
inline constexpr IntSetting SAVE_AVI{SECTION_MOTION_HANDLE, "SAVE_AVI", 1};
inline constexpr IntSetting FTP_PIC{SECTION_MOTION_HANDLE, "FTP_PIC", 0};
inline constexpr IntSetting FTP_AVI{SECTION_MOTION_HANDLE, "FTP_AVI", 0};
inline constexpr IntSetting MAIL_PIC{SECTION_MOTION_HANDLE, "MAIL_PIC", 0};
inline constexpr IntSetting MAIL_AVI{SECTION_MOTION_HANDLE, "MAIL_AVI", 0};
inline constexpr IntSetting PLAY_SOUND{SECTION_MOTION_HANDLE, "PLAY_SOUND", 1};
inline constexpr IntSetting EXEC_PRGM{SECTION_MOTION_HANDLE, "EXEC_PRGM", 0};
// Motion hold time in seconds; used as read, the spinner only shows it clamped.
inline constexpr IntSetting DURATION{SECTION_MOTION_HANDLE, "DURATION", 10};
inline constexpr IntRange DURATION_RANGE{5, 999};
// Seconds of frames before the first motion frame that an event's clip begins with.
inline constexpr IntSetting PRE_SECONDS{SECTION_MOTION_HANDLE, "PRE_SECONDS", 0};
inline constexpr IntRange PRE_SECONDS_RANGE{0, 10};

// CODEC: compressor of manual and scheduled recordings.
inline constexpr TextSetting DRIVER{SECTION_CODEC, "DRIVER"};
inline constexpr IntSetting QUALITY{SECTION_CODEC, "QUALITY", 65}; // percent
inline constexpr IntRange QUALITY_RANGE{30, 100};

// DIRECTORY: folders and alarm files.
inline constexpr FolderSetting AVI{{SECTION_DIRECTORY, "AVI"}, "AVI"};
inline constexpr FolderSetting PIC{{SECTION_DIRECTORY, "PIC"}, "PIC"};
inline constexpr TextSetting SOUND{SECTION_DIRECTORY, "SOUND"};
inline constexpr TextSetting PRGM{SECTION_DIRECTORY, "PRGM"};
inline constexpr IntSetting REPEAT_SOUND{SECTION_DIRECTORY, "REPEAT_SOUND", 0};
inline constexpr IntSetting PRGM_ONCE{SECTION_DIRECTORY, "PRGM_ONCE", 1};

// STARTUP
inline constexpr IntSetting MAX_MAIN{SECTION_STARTUP, "MAX_MAIN", 0};
inline constexpr IntSetting OPEN_VIDEO{SECTION_STARTUP, "OPEN_VIDEO", 0};
inline constexpr IntSetting MAX_VIDEO{SECTION_STARTUP, "MAX_VIDEO", 0};
// The product's web address the about box links to; empty opens nothing.
inline constexpr TextSetting HOME_URL{SECTION_STARTUP, "HOME_URL"};

// VIEW: how the camera windows show their pictures. 1: in the camera's own
// proportions, with black bars; 0: stretched to fill the window.
inline constexpr IntSetting KEEP_PROPORTIONS{SECTION_VIEW, "KEEP_PROPORTIONS", 0};

// RETENTION: how much of our own recordings, alarm pictures, clips and
// archives is kept; 0 keeps everything. Whole GiB (2^30 bytes) and whole
// days: the free-space floor looks after disks too small for a whole GiB.
inline constexpr IntSetting MAX_GB{SECTION_RETENTION, "MAX_GB", 0};
inline constexpr IntSetting MAX_DAYS{SECTION_RETENTION, "MAX_DAYS", 0};
inline constexpr IntRange MAX_GB_RANGE{0, 100000};
inline constexpr IntRange MAX_DAYS_RANGE{0, 9999};

// WEB: the program's own web page. PORT 0 serves nothing; BIND empty
// listens on every address. CERT and KEY (files) both set: HTTPS only.
inline constexpr IntSetting WEB_PORT{SECTION_WEB, "PORT", 0};
inline constexpr TextSetting WEB_BIND{SECTION_WEB, "BIND"};
inline constexpr TextSetting WEB_CERT{SECTION_WEB, "CERT"};
inline constexpr TextSetting WEB_KEY{SECTION_WEB, "KEY"};

// SERVER_ACCOUNT: network delivery.
inline constexpr TextSetting RAS_ENTRY{SECTION_SERVER_ACCOUNT, "RAS_ENTRY"};
inline constexpr TextSetting MAIL_SVR{SECTION_SERVER_ACCOUNT, "MAIL_SVR"};
inline constexpr TextSetting MAIL_TO{SECTION_SERVER_ACCOUNT, "MAIL_TO"};
inline constexpr TextSetting MAIL_FROM{SECTION_SERVER_ACCOUNT, "MAIL_FROM"};
inline constexpr IntSetting MAIL_NEED_AUTH{SECTION_SERVER_ACCOUNT, "MAIL_NEED_AUTH", 0};
inline constexpr TextSetting MAIL_AUTH_USR{SECTION_SERVER_ACCOUNT, "MAIL_AUTH_USR"};       // base64
inline constexpr TextSetting MAIL_AUTH_PASSWD{SECTION_SERVER_ACCOUNT, "MAIL_AUTH_PASSWD"}; // base64
// Mail connection protection: 0 none, 1 STARTTLS, 2 TLS from the first byte.
inline constexpr IntSetting MAIL_SECURITY{SECTION_SERVER_ACCOUNT, "MAIL_SECURITY", 0};
inline constexpr IntRange MAIL_SECURITY_RANGE{0, 2};
// Mail server port; 0 takes the default port of the protection (25, 587, 465).
inline constexpr IntSetting MAIL_PORT{SECTION_SERVER_ACCOUNT, "MAIL_PORT", 0};
// What MAIL_PORT and FTP_PORT may hold.
inline constexpr IntRange PORT_RANGE{0, 65535};
inline constexpr TextSetting FTP_SVR{SECTION_SERVER_ACCOUNT, "FTP_SVR"};
// FTP server port; 0 takes 21. The server name itself holds no port.
inline constexpr IntSetting FTP_PORT{SECTION_SERVER_ACCOUNT, "FTP_PORT", 0};
inline constexpr TextSetting FTP_USR{SECTION_SERVER_ACCOUNT, "FTP_USR"};
inline constexpr TextSetting FTP_PASSWD{SECTION_SERVER_ACCOUNT, "FTP_PASSWD"}; // protected form
inline constexpr TextSetting FTP_DIR{SECTION_SERVER_ACCOUNT, "FTP_DIR"};
// FTP transfers: 1 passive, for servers behind NAT; 0 active.
inline constexpr IntSetting FTP_PASSIVE{SECTION_SERVER_ACCOUNT, "FTP_PASSIVE", 0};

// MQTT: the broker that camera states, events and Home Assistant discovery
// go to, and commands come from. HOST empty: off.
inline constexpr TextSetting MQTT_HOST{SECTION_MQTT, "HOST"};
// 0 takes 1883, or 8883 with TLS.
inline constexpr IntSetting MQTT_PORT{SECTION_MQTT, "PORT", 0};
// 1: TLS, the broker's certificate checked with its host name; never plain instead.
inline constexpr IntSetting MQTT_TLS{SECTION_MQTT, "TLS", 0};
inline constexpr TextSetting MQTT_USER{SECTION_MQTT, "USER"};
inline constexpr TextSetting MQTT_PASSWD{SECTION_MQTT, "PASSWD"}; // protected form
// The topic every message of this program lies under; empty: "ombrel/<host name>".
inline constexpr TextSetting MQTT_TOPIC{SECTION_MQTT, "TOPIC"};
// Empty: made from the topic, so that each program has its own.
inline constexpr TextSetting MQTT_CLIENT_ID{SECTION_MQTT, "CLIENT_ID"};
// Certificate authorities (PEM) the broker's certificate is checked
// against; empty: the system's store.
inline constexpr TextSetting MQTT_CA_FILE{SECTION_MQTT, "CA_FILE"};

// A camera's section. The picture properties in the order of the capture
// device's property indexes; -1 marks a property the device does not offer.
inline constexpr int PROPERTY_COUNT = 11;
inline constexpr CameraSetting PROPERTIES[PROPERTY_COUNT] = {
    {"BRIGHTNESS", 0},  {"CONTRAST", 0},     {"HUE", 0},
    {"SATURATION", 0},  {"SHARPNESS", 0},    {"GAMMA", 0},
    {"COLORENABLE", 0}, {"WHITEBALANCE", 0}, {"BACKLIGHTCOMPENSATION", 0},
    {"GAIN", 0},        {"EXPOSURE", 0}};
inline constexpr int PROPERTY_NOT_OFFERED = -1;
// Each property's automatic control beside its value: 1 automatic, 0
// manual. Missing: manual, as a stored value alone has always been applied.
inline constexpr CameraSetting PROPERTY_AUTOS[PROPERTY_COUNT] = {
    {"BRIGHTNESS_AUTO", 0},  {"CONTRAST_AUTO", 0},     {"HUE_AUTO", 0},
    {"SATURATION_AUTO", 0},  {"SHARPNESS_AUTO", 0},    {"GAMMA_AUTO", 0},
    {"COLORENABLE_AUTO", 0}, {"WHITEBALANCE_AUTO", 0}, {"BACKLIGHTCOMPENSATION_AUTO", 0},
    {"GAIN_AUTO", 0},        {"EXPOSURE_AUTO", 0}};
// The format counts only when all three are present.
inline constexpr CameraSetting IMAGE_WIDTH{"IMAGE_WIDTH", 320};
inline constexpr CameraSetting IMAGE_HEIGHT{"IMAGE_HEIGHT", 240};
inline constexpr CameraSetting FRAME_RATE{"FRAME_RATE", 14};
inline constexpr CameraSetting MOTION_THRESHOLD{"MOTION_THRESHOLD", 12}; // percent
inline constexpr IntRange THRESHOLD_RANGE{1, 100};
// 0: the frame-to-frame comparison; 1: adaptive, against a learnt background.
inline constexpr CameraSetting DETECT_MODE{"DETECT_MODE", 0};
inline constexpr IntRange DETECT_MODE_RANGE{0, 1};
// The adaptive mode's least moving region, in 1/10 % of the picture.
inline constexpr CameraSetting MIN_AREA{"MIN_AREA", 3};
inline constexpr IntRange MIN_AREA_RANGE{0, 999};
inline constexpr CameraSetting PREVIEW_TIME{"PREVIEW_TIME", 1}; // above 0 is on
inline constexpr const char* TIME_COLOR = "TIME_COLOR";         // "%d:%d:%d" red, green, blue
inline constexpr const char* START = "START";                   // date-time
inline constexpr const char* STOP = "STOP";                     // date-time
inline constexpr CameraSetting START_MODE{"START_MODE", 0};     // 0 immediately, 1 by schedule
// 1: the camera was watching when last changed, and starts watching again
// when its window opens (after a restart too).
inline constexpr CameraSetting DETECT{"DETECT", 0};
// A built-in test camera's labelled scene by name; missing or empty: the
// run's --test-scene, else the standard picture.
inline constexpr const char* TEST_SCENE = "TEST_SCENE";
// The cells of the picture the detector ignores; empty: all watched.
inline constexpr const char* MASK = "MASK";

} // namespace Schema

// Readers give the default of the setting when the key is missing or (for
// integers) does not begin with a number.
int ReadInt(CIniFile& store, const IntSetting& setting);
CStr ReadText(CIniFile& store, const TextSetting& setting);
// The stored folder; when missing, the default folder, which is also stored.
CStr ReadFolder(CIniFile& store, const FolderSetting& setting);
// True when the key is present; value is the default otherwise.
bool ReadCameraInt(CIniFile& store, const char* section, const CameraSetting& setting, int& value);

// The stored text of a setting that is never guessed at (a port, a
// protection mode): a whole number within range; missing or empty is 0.
// False for any other text, with the reason for the log: the key, "=", the
// text, " is not " and what is expected.
bool ParseExactInt(const IntSetting& setting, const char* text, const IntRange& range,
                   const char* expected, int& value, CStr& refusal);
// ParseExactInt for a port within PORT_RANGE, from a text or from the store.
bool ParsePort(const IntSetting& setting, const char* text, int& port, CStr& refusal);
bool ReadPort(CIniFile& store, const IntSetting& setting, int& port, CStr& refusal);

// True for a MAIL_SVR or FTP_SVR text that carries a port ("host:2121", or
// "host:" on the way there), which the port setting holds instead. One ':'
// marks it: host names hold none, and IPv6 addresses hold more.
bool ServerNamesPort(const char* server);

bool WriteInt(CIniFile& store, const IntSetting& setting, int value);
bool WriteText(CIniFile& store, const TextSetting& setting, const char* value);
bool WriteCameraInt(CIniFile& store, const char* section, const CameraSetting& setting, int value);

// g_appDir, '/' and the setting's leaf.
CStr DefaultFolder(const FolderSetting& setting);

// "red:green:blue", each 0 to 255. False leaves the outputs untouched.
bool ParseRgb(const char* text, int& red, int& green, int& blue);

// The compressor that DRIVER selects among the listed descriptions: the last
// one equal to it ignoring case; for an empty DRIVER the first containing
// "DivX"; otherwise the first. -1 when the list is empty.
int ChooseCompressor(const std::vector<CStr>& descriptions, const char* driver);
