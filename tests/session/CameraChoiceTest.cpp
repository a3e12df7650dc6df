/*
 * Looks up cameras in one fixed list by the names an operator might type, and checks both the
 * result and the sentence made from it. ChooseCamera yields a kind and an index, and
 * CameraChoiceText gets that same result back with the same list, so each row pins the two
 * together. A second table covers WithoutRunningNumber on its own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/CameraChoice.h"

namespace {

// The order matters: the expected indexes are positions in this list, and the messages name the
// cameras in the same order.
const std::vector<CStr> kCameras = {"Door   NO.1", "Test camera   NO.1", "Test camera   NO.2",
                                    "Door 2   NO.1", "Yard NO.5 cam   NO.1"};

} // namespace

// A name given with --cameras: the full name, or the name without its running
// number when one camera has it; otherwise the operator learns what there is.
TEST(CameraChoiceTest, NamesFindTheirCameraOrSayWhy) {
    // "Door" finds index 0 although "Door 2   NO.1" begins alike, so the whole name without its
    // number has to match. "door" finds nothing, as case counts.
    const struct {
        const char* asked;
        CameraChoice::Kind kind;
        int index;
        const char* text;
    } cases[] = {
        {"Door   NO.1", CameraChoice::Kind::Found, 0, ""},
        {"Door", CameraChoice::Kind::Found, 0, ""},
        {"Door 2", CameraChoice::Kind::Found, 3, ""},
        {"Test camera   NO.2", CameraChoice::Kind::Found, 2, ""},
        {"Yard NO.5 cam", CameraChoice::Kind::Found, 4, ""},
        {"Test camera", CameraChoice::Kind::Ambiguous, -1,
         "Camera Test camera is ambiguous: it may be Test camera   NO.1, Test camera   NO.2; "
         "give the full name"},
        {"Gate", CameraChoice::Kind::Unknown, -1,
         "Camera Gate is not connected; the cameras now are: Door   NO.1, Test camera   NO.1, "
         "Test camera   NO.2, Door 2   NO.1, Yard NO.5 cam   NO.1"},
        {"Test camera   NO.3", CameraChoice::Kind::Unknown, -1,
         "Camera Test camera   NO.3 is not connected; the cameras now are: Door   NO.1, "
         "Test camera   NO.1, Test camera   NO.2, Door 2   NO.1, Yard NO.5 cam   NO.1"},
        {"door", CameraChoice::Kind::Unknown, -1,
         "Camera door is not connected; the cameras now are: Door   NO.1, Test camera   NO.1, "
         "Test camera   NO.2, Door 2   NO.1, Yard NO.5 cam   NO.1"},
    };
    for (const auto& c : cases) {
        const CameraChoice choice = ChooseCamera(c.asked, kCameras);
        EXPECT_EQ(choice.kind, c.kind) << c.asked;
        EXPECT_EQ(choice.index, c.index) << c.asked;
        EXPECT_EQ(std::string(CameraChoiceText(c.asked, choice, kCameras).c_str()), c.text)
            << c.asked;
    }
    // With no cameras the text has a sentence of its own.
    const CameraChoice none = ChooseCamera("Door", {});
    EXPECT_EQ(none.kind, CameraChoice::Kind::Unknown);
    EXPECT_STREQ(CameraChoiceText("Door", none, {}).c_str(),
                 "Camera Door is not connected; no camera is connected now");
}

// The number needs three spaces, "NO." and digits up to the end. "A   NO.2 b   NO.3" loses just
// its last one.
TEST(CameraChoiceTest, RunningNumberComesOffOnlyAtTheEnd) {
    const struct {
        const char* name;
        const char* without;
    } cases[] = {
        {"Door   NO.1", "Door"},
        {"Door   NO.12", "Door"},
        {"Door   NO.", "Door   NO."},
        {"Door   NO.1a", "Door   NO.1a"},
        {"Door NO.1", "Door NO.1"},
        {"A   NO.2 b   NO.3", "A   NO.2 b"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(WithoutRunningNumber(c.name).c_str(), c.without) << c.name;
}
