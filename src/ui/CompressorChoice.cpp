/*
 * Copies the entries' descriptions in list order, so the index found among them also fits the
 * caller's list.
 */
#include "CompressorChoice.h"

#include "settings/SettingsSchema.h"

int ChooseCompressor(const std::vector<CompressorEntry>& compressors, const char* driver) {
    std::vector<CStr> descriptions;
    for (const CompressorEntry& entry : compressors)
        descriptions.push_back(entry.info.description);
    return ChooseCompressor(descriptions, driver);
}
