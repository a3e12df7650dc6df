/*
 * Appends cameras to a list, by hand through CCameraEntry::appendTo and by enumerating the
 * devices, and compares the stored names and start values with what is expected. The naming cases
 * go through one helper that builds a new list for each case, so a number depends only on the
 * names of that case. The order within a case matters, because an entry is numbered by the entries
 * already in the list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/CLockedList.h"
#include "capture/CCameraEntry.h"
#include "capture/CCaptureDevice.h"
#include "capture/CCaptureService.h"

namespace {

std::vector<std::string> entryNames(const std::vector<const char*>& friendlyNames) {
    CLockedList list(true);
    // Appending one by one lets each name see the ones before it: "USB Camera" twice gives NO.1,
    // then NO.2.
    for (const char* name : friendlyNames)
        CCameraEntry::appendTo(list, name);
    std::vector<std::string> out;
    for (int i = 0; i < list.count(); ++i)
        out.push_back(static_cast<CCameraEntry*>(list.at(i))->name.c_str());
    return out;
}

struct NamingCase {
    std::vector<const char*> friendlyNames;
    std::vector<std::string> expected;
};

TEST(CameraEntryTest, NamesFollowTheNumberingRule) {
    const NamingCase cases[] = {
        {{"USB Camera", "USB Camera"}, {"USB Camera   NO.1", "USB Camera   NO.2"}},
        {{"Cam", "Other"}, {"Cam   NO.1", "Other   NO.1"}},
        // A shorter name contained in an earlier entry counts that entry.
        {{"HD Webcam C270", "Webcam"}, {"HD Webcam C270   NO.1", "Webcam   NO.2"}},
        // A longer name after a shorter one does not.
        {{"Webcam", "HD Webcam C270"}, {"Webcam   NO.1", "HD Webcam C270   NO.1"}},
        {{"UVC Camera (046d:0825)"}, {"UVC Camera (046d 0825)   NO.1"}},
        // Equal names with ':' are told apart, compared as stored.
        {{"Cam: front", "Cam: front"}, {"Cam  front   NO.1", "Cam  front   NO.2"}},
    };
    for (const NamingCase& c : cases)
        EXPECT_EQ(entryNames(c.friendlyNames), c.expected);
}

TEST(CameraEntryTest, NewEntryIsFreeWithThresholdTen) {
    CLockedList list(true);
    CCameraEntry::appendTo(list, "Cam");
    const CCameraEntry* entry = static_cast<CCameraEntry*>(list.at(0));
    EXPECT_EQ(entry->inUse, 0);
    EXPECT_EQ(entry->motionThreshold, 10);
}

TEST(CameraEntryTest, TestCamerasAreListedAfterTheMachinesCameras) {
    CCaptureService::setTestCameraCount(2);
    CLockedList list(true);
    ASSERT_TRUE(CCaptureDevice::enumerateDevices(list));
    const int n = list.count();
    // A machine with cameras of its own gives more than two entries, so the test cameras are
    // looked up from the end; with fewer than two, n - 2 would be no valid index.
    ASSERT_GE(n, 2);
    EXPECT_STREQ(static_cast<CCameraEntry*>(list.at(n - 2))->name.c_str(), "Test camera   NO.1");
    EXPECT_STREQ(static_cast<CCameraEntry*>(list.at(n - 1))->name.c_str(), "Test camera   NO.2");
}

} // namespace
