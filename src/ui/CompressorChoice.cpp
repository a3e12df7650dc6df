#include "CompressorChoice.h"

#include <strings.h>

#include <cstring>

int ChooseCompressor(const std::vector<CompressorEntry>& compressors, const char* driver) {
    const bool byName = driver && *driver;
    int chosen = -1;
    for (size_t i = 0; i < compressors.size(); ++i) {
        const char* description = compressors[i].info.description;
        if (byName ? strcasecmp(description, driver) == 0
                   : chosen < 0 && strstr(description, "DivX") != nullptr)
            chosen = static_cast<int>(i);
    }
    if (chosen < 0 && !compressors.empty())
        chosen = 0;
    return chosen;
}
