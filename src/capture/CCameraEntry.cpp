#include "CCameraEntry.h"

#include <cstring>

namespace {

constexpr int kMaxFriendlyNameBytes = 200;

void replaceColons(char* text) {
    for (; *text; ++text)
        if (*text == ':')
            *text = ' ';
}

} // namespace

void CCameraEntry::appendTo(CLockedList& list, const char* friendlyName) {
    char plain[kMaxFriendlyNameBytes + 1];
    snprintf(plain, sizeof plain, "%s", friendlyName);
    replaceColons(plain);

    int count = 0;
    const int entries = list.count();
    for (int i = 0; i < entries; ++i) {
        const CCameraEntry* entry = static_cast<const CCameraEntry*>(list.at(i));
        if (strstr(entry->name.c_str(), plain))
            ++count;
    }
    CCameraEntry* entry = new CCameraEntry;
    entry->name.format("%s   NO.%d", plain, count + 1);
    list.append(entry);
}
