#include "Retention.h"

#include <memory>

#include "AlarmFileName.h"
#include "base/AppGlobals.h"
#include "record/RecordingName.h"
#include "settings/CIniFile.h"
#include "settings/SettingsSchema.h"

namespace {

constexpr uint64_t kGiB = uint64_t(1) << 30;
constexpr int64_t kDay_s = 24 * 3600;
// An archive younger than this may still wait for its delivery.
constexpr int64_t kArchiveAge_s = 3600;

// Started and stopped on one thread.
std::unique_ptr<CJanitor> g_janitor;

bool IsRecordingOrClipName(const char* name) {
    return IsRecordingName(name) || IsAlarmClipName(name);
}

std::string RecordingOrClipSeries(const char* name) {
    return IsRecordingName(name) ? RecordingSeries(name) : AlarmFileSeries(name);
}

// Read without storing the default, as the janitor's thread must not write.
std::string Folder(CIniFile& store, const FolderSetting& setting) {
    CStr folder;
    store.getString(setting.section, setting.key, DefaultFolder(setting).c_str(), folder);
    folder.trim();
    return folder.c_str();
}

void AddRule(RetentionConfig& config, const std::string& folder, bool (*matches)(const char*),
             std::string (*series)(const char*), int64_t minAge_s = 0) {
    if (!folder.empty())
        config.rules.push_back({folder, matches, minAge_s, series});
}

} // namespace

RetentionConfig ReadRetentionConfig(CIniFile& store) {
    RetentionConfig config;
    const int gb = ReadInt(store, Schema::MAX_GB);
    const int days = ReadInt(store, Schema::MAX_DAYS);
    config.maxBytes = gb > 0 ? uint64_t(gb) * kGiB : 0;
    config.maxAge_s = days > 0 ? int64_t(days) * kDay_s : 0;
    AddRule(config, Folder(store, Schema::AVI), &IsRecordingOrClipName, &RecordingOrClipSeries);
    AddRule(config, Folder(store, Schema::PIC), &IsAlarmPictureName, &AlarmFileSeries);
    // An archive belongs to no camera, and waits an hour for its delivery.
    AddRule(config, g_appDir.c_str(), &IsAlarmArchiveName, nullptr, kArchiveAge_s);
    return config;
}

bool StartRetention(CIniFile& store, const CJanitor::Intervals& intervals) {
    if (g_janitor && g_janitor->isRunning())
        return true;
    CIniFile* source = &store;
    g_janitor.reset(new CJanitor([source] { return ReadRetentionConfig(*source); }));
    return g_janitor->start(intervals);
}

void StopRetention() {
    g_janitor.reset();
}
