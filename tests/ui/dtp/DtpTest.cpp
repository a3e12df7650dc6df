/*
 * Runs the FXDtp picker in a real toolkit window and checks the value it holds and the change
 * notices it sends. The fixture shares one application and main window among its tests, while each
 * test gets its own recorder and makes its own picker, deleted in the tear-down. Most input is
 * built as events and handed straight to the handlers, so no event loop has to run; the last test
 * sends real input through the X server instead. A typical test sets a value, gives a field the
 * focus, sends keys or clicks, then compares value() and the recorded notices.
 */
#include <gtest/gtest.h>

#include <fx.h>
#include <fxkeys.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/DateTime.h"
#include "ui/dtp/FXDtp.h"
#include "ui/dtp/FXDtpCalendar.h"

namespace {

// Collects the picker's change notices as the main window would get them.
class NoticeRecorder : public FXObject {
    // Works together with FXDEFMAP and FXIMPLEMENT below: they supply the message map through
    // which the toolkit finds onChanged.
    FXDECLARE(NoticeRecorder)

  public:
    // The same number is given to the picker as its message id in makePicker; the map entry
    // matches only on that id.
    enum { ID_PICKER = 1 };
    long onChanged(FXObject* sender, FXSelector, void* ptr) {
        senders.push_back(sender);
        pointers.push_back(ptr);
        // Copies the value as it is at this notice. The pointer kept beside it leads to the
        // picker's own value, which later input changes and which is gone after the tear-down.
        values.push_back(*static_cast<SYSTEMTIME*>(ptr));
        // Tells the toolkit that the message was handled.
        return 1;
    }
    std::vector<FXObject*> senders;
    std::vector<void*> pointers;
    std::vector<SYSTEMTIME> values;
};

FXDEFMAP(NoticeRecorder)
NoticeRecorderMap[] = {
    FXMAPFUNC(SEL_CHANGED, NoticeRecorder::ID_PICKER, NoticeRecorder::onChanged),
};
FXIMPLEMENT(NoticeRecorder, FXObject, NoticeRecorderMap, ARRAYNUMBER(NoticeRecorderMap))

SYSTEMTIME At(int year, int month, int day, int hour, int minute, int second) {
    // The numbers go in without a range check; tests below rely on this to build 30 February, hour
    // 99 or year 0.
    return MakeLocalTime(year, month, day, hour, minute, second);
}

// Compares down to the second; milliseconds are left to the tests that care. The weekday is worked
// out from the actual date instead of being taken from expected, so a weekday that did not follow
// the date fails.
void ExpectTime(const SYSTEMTIME& expected, const SYSTEMTIME& actual) {
    EXPECT_EQ(expected.wYear, actual.wYear);
    EXPECT_EQ(expected.wMonth, actual.wMonth);
    EXPECT_EQ(expected.wDay, actual.wDay);
    EXPECT_EQ(expected.wHour, actual.wHour);
    EXPECT_EQ(expected.wMinute, actual.wMinute);
    EXPECT_EQ(expected.wSecond, actual.wSecond);
    EXPECT_EQ(DayOfWeek(actual.wYear, actual.wMonth, actual.wDay), actual.wDayOfWeek);
}

// One application and main window for the whole test program, on the X
// display the test runs with.
class DtpTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The suite set-up runs again when the tests are repeated in one process, and the toolkit
        // allows one application per process, so the first is kept.
        if (s_app)
            return;
        // Static, because the application outlives this function and keeps the argument pointers.
        static int argc = 1;
        static char name[] = "dtp_tests";
        static char* argv[] = {name, nullptr};
        s_app = new FXApp("dtp_tests", "Ombrel");
        s_app->init(argc, argv);
        s_window = new FXMainWindow(s_app, "dtp", nullptr, nullptr, DECOR_ALL, 0, 0, 400, 300);
        s_app->create();
        s_window->show(PLACEMENT_SCREEN);
    }

    // Deleting the picker takes it out of the shared window before the next test adds its own. It
    // also goes before m_recorder, its message target, is destroyed. Null is fine when a test made
    // none.
    void TearDown() override { delete m_picker; }

    FXDtp* makePicker(int kind) {
        m_picker =
            new FXDtp(s_window, kind, &m_recorder, NoticeRecorder::ID_PICKER, 0, 0, 0, 25, 110, 80);
        // The main window was created earlier, so a child added now needs its own create(). With
        // no event loop running, layout() has to be called here to give the widgets the sizes that
        // getWidth() returns later.
        m_picker->create();
        s_window->layout();
        return m_picker;
    }

    // A key goes to the main window, which hands it to the focused widget.
    static void press(FXuint code) {
        // Zero-filled, so that no modifier key counts as held.
        FXEvent event{};
        event.type = SEL_KEYPRESS;
        event.code = code;
        s_window->handle(s_window, FXSEL(SEL_KEYPRESS, 0), &event);
        event.type = SEL_KEYRELEASE;
        s_window->handle(s_window, FXSEL(SEL_KEYRELEASE, 0), &event);
    }

    // Hands press and release to the widget itself, without the pointer having to be there. The
    // default position lies just inside the top left corner; x matters for a field, where it
    // chooses the segment.
    static void click(FXWindow* window, FXint x = 2) {
        FXEvent event{};
        event.type = SEL_LEFTBUTTONPRESS;
        event.win_x = x;
        event.win_y = 2;
        event.click_button = LEFTBUTTON;
        event.click_count = 1;
        window->handle(window, FXSEL(SEL_LEFTBUTTONPRESS, 0), &event);
        event.type = SEL_LEFTBUTTONRELEASE;
        window->handle(window, FXSEL(SEL_LEFTBUTTONRELEASE, 0), &event);
    }

    // Needs makePicker first, since it reads through m_picker.
    SYSTEMTIME value() const {
        SYSTEMTIME out{};
        EXPECT_TRUE(m_picker->getDateTime(out));
        return out;
    }

    static FXApp* s_app;
    static FXMainWindow* s_window;
    NoticeRecorder m_recorder;
    FXDtp* m_picker = nullptr;
};

FXApp* DtpTest::s_app = nullptr;
FXMainWindow* DtpTest::s_window = nullptr;

TEST_F(DtpTest, KeyboardEditsTheDateAndEveryChangeIsNoticedOnce) {
    FXDtp* picker = makePicker(FXDtp::KIND_DATE_TIME);
    SYSTEMTIME start = At(2026, 12, 14, 10, 20, 30);
    ASSERT_TRUE(picker->setDateTime(&start));
    picker->getDateField()->setFocus();

    press(KEY_Up);    // year 2027
    press(KEY_Right); // to the month
    press(KEY_Up);    // January 2027
    press(KEY_Up);    // February
    press(KEY_Tab);   // not the picker's: no change
    // Five keys make three notices: Right only moves the active segment. December wraps to January
    // without carrying, so the year stays 2027.
    ASSERT_EQ(3u, m_recorder.values.size());
    ExpectTime(At(2027, 12, 14, 10, 20, 30), m_recorder.values[0]);
    ExpectTime(At(2027, 1, 14, 10, 20, 30), m_recorder.values[1]);
    ExpectTime(At(2027, 2, 14, 10, 20, 30), m_recorder.values[2]);
    for (size_t i = 0; i < m_recorder.values.size(); ++i) {
        EXPECT_EQ(picker, m_recorder.senders[i]);
    }
    // The notice points at the picker's own value.
    ExpectTime(value(), *static_cast<SYSTEMTIME*>(m_recorder.pointers.back()));
    ExpectTime(At(2027, 2, 14, 10, 20, 30), value());
}

TEST_F(DtpTest, DigitsTypedIntoTheTime) {
    FXDtp* picker = makePicker(FXDtp::KIND_DATE_TIME);
    SYSTEMTIME start = At(2026, 12, 14, 10, 20, 30);
    picker->setDateTime(&start);
    picker->getTimeField()->setFocus();
    // Makes the hour active, so that the digits start there.
    press(KEY_Home);
    // 23 fills the hour and moves on, so the colon is skipped instead of jumping to the seconds.
    // The 5 comes from the numeric keypad and has to count like one from the main row.
    for (FXuint key : {KEY_2, KEY_3, KEY_colon, KEY_KP_5, KEY_9})
        press(key);
    ExpectTime(At(2026, 12, 14, 23, 59, 30), value());
    // 2, 23 and 5, 59: every digit that made a valid number was a change.
    EXPECT_EQ(4u, m_recorder.values.size());
    press(KEY_Down); // the seconds are active now
    ExpectTime(At(2026, 12, 14, 23, 59, 29), value());
}

TEST_F(DtpTest, UpAndDownButtonsStepTheActiveSegment) {
    FXDtp* picker = makePicker(FXDtp::KIND_DATE_TIME);
    SYSTEMTIME start = At(2026, 12, 31, 23, 59, 58);
    picker->setDateTime(&start);
    // A click on the minutes makes them active; the buttons then step them.
    FXDtpField* time = picker->getTimeField();
    // The middle of HH:MM:SS falls on the minutes; the assertion after the click stops the test if
    // the layout puts another segment there.
    FXint minutesX = time->getWidth() / 2;
    click(time, minutesX);
    ASSERT_EQ(1, time->editor().active());
    click(picker->getUpButton(CDateTimeEditor::TIME_PART));
    // 59 wraps to 0 and the hour stays 23. The two Down clicks that follow go from 0 to 59 to 58.
    ExpectTime(At(2026, 12, 31, 23, 0, 58), value());
    click(picker->getDownButton(CDateTimeEditor::TIME_PART));
    click(picker->getDownButton(CDateTimeEditor::TIME_PART));
    ExpectTime(At(2026, 12, 31, 23, 58, 58), value());
    click(picker->getUpButton(CDateTimeEditor::DATE_PART)); // the year
    ExpectTime(At(2027, 12, 31, 23, 58, 58), value());
    EXPECT_EQ(4u, m_recorder.values.size());
}

TEST_F(DtpTest, SetDateTimeTakesValidValuesWithoutNotice) {
    FXDtp* picker = makePicker(FXDtp::KIND_DATE_TIME);
    SYSTEMTIME start = At(2026, 7, 4, 13, 5, 9);
    start.wDayOfWeek = 0; // wrong on purpose: the date decides
    ASSERT_TRUE(picker->setDateTime(&start));
    // 4 July 2026 is a Saturday, which is 6 when Sunday is 0.
    EXPECT_EQ(6, value().wDayOfWeek);

    EXPECT_FALSE(picker->setDateTime(nullptr));
    SYSTEMTIME badDate = At(2026, 2, 30, 1, 2, 3);
    EXPECT_FALSE(picker->setDateTime(&badDate));
    SYSTEMTIME badTime = At(2026, 2, 3, 24, 0, 0);
    EXPECT_FALSE(picker->setDateTime(&badTime));
    // The three refused calls left the earlier value whole, and neither they nor the accepted one
    // sent a notice.
    ExpectTime(At(2026, 7, 4, 13, 5, 9), value());
    EXPECT_TRUE(m_recorder.values.empty());
}

TEST_F(DtpTest, DateKindKeepsTheTimeLastSet) {
    FXDtp* picker = makePicker(FXDtp::KIND_DATE);
    EXPECT_EQ(110, picker->getDefaultWidth());
    EXPECT_EQ(nullptr, picker->getTimeField());
    SYSTEMTIME start = At(2026, 3, 1, 6, 7, 8);
    start.wMilliseconds = 9;
    picker->setDateTime(&start);
    picker->getDateField()->setFocus();
    // End makes the day active; one step down from the 1st then wraps to the 31st within March.
    press(KEY_End);
    press(KEY_Down); // 31 March
    ExpectTime(At(2026, 3, 31, 6, 7, 8), value());
    EXPECT_EQ(9, value().wMilliseconds);
    // The time part is not shown, so it need not be a valid time.
    SYSTEMTIME oddTime = At(2026, 3, 2, 99, 0, 0);
    EXPECT_TRUE(picker->setDateTime(&oddTime));
    EXPECT_EQ(99, value().wHour);
}

TEST_F(DtpTest, TimeKindKeepsTheDateLastSet) {
    FXDtp* picker = makePicker(FXDtp::KIND_TIME);
    EXPECT_EQ(80, picker->getDefaultWidth());
    EXPECT_EQ(nullptr, picker->getDateField());
    // The calendar button belongs to the date part, so a time picker answers null for it as for
    // the date field.
    EXPECT_EQ(nullptr, picker->getCalendarButton());
    SYSTEMTIME start = At(2025, 6, 30, 12, 0, 0);
    picker->setDateTime(&start);
    picker->getTimeField()->setFocus();
    press(KEY_Down); // hour 11
    ExpectTime(At(2025, 6, 30, 11, 0, 0), value());
    // Zeros are no date at all, yet they are accepted, because this kind checks only the part it
    // shows.
    SYSTEMTIME noDate = At(0, 0, 0, 8, 30, 0);
    EXPECT_TRUE(picker->setDateTime(&noDate));
    EXPECT_EQ(0, value().wYear);
    // The one notice comes from the Down key; both setDateTime calls were silent.
    EXPECT_EQ(1u, m_recorder.values.size());
}

TEST_F(DtpTest, CalendarPicksADayOfTheShownMonth) {
    FXDtp* picker = makePicker(FXDtp::KIND_DATE_TIME);
    // The widths passed in makePicker add up: 110 for the date and 80 for the time.
    EXPECT_EQ(190, picker->getDefaultWidth());
    SYSTEMTIME start = At(2026, 12, 14, 10, 20, 30);
    picker->setDateTime(&start);
    click(picker->getCalendarButton());
    FXDtpCalendar* calendar = picker->getCalendar();
    ASSERT_TRUE(calendar->shown());
    EXPECT_EQ(2026, calendar->shownYear());
    EXPECT_EQ(12, calendar->shownMonth());
    // A day the shown month does not have gives null.
    EXPECT_EQ(nullptr, calendar->dayButton(32));

    // Paging carries into the year, December 2026 to January 2027, unlike a step of the month
    // segment. It changes only the month shown: the single notice counted below comes from the
    // click on a day.
    calendar->handle(picker, FXSEL(SEL_COMMAND, FXDtpCalendar::ID_NEXT_MONTH), nullptr);
    EXPECT_EQ(2027, calendar->shownYear());
    EXPECT_EQ(1, calendar->shownMonth());
    FXButton* day = calendar->dayButton(25);
    ASSERT_NE(nullptr, day);
    EXPECT_STREQ("25", day->getText().text());
    click(day);
    EXPECT_FALSE(calendar->shown());
    ExpectTime(At(2027, 1, 25, 10, 20, 30), value());
    ASSERT_EQ(1u, m_recorder.values.size());
    ExpectTime(At(2027, 1, 25, 10, 20, 30), m_recorder.values[0]);

    // Opening again shows the month of the value; the same day is no change.
    click(picker->getCalendarButton());
    EXPECT_EQ(1, calendar->shownMonth());
    click(calendar->dayButton(25));
    EXPECT_EQ(1u, m_recorder.values.size());
}

TEST_F(DtpTest, EscapeClosesTheCalendarWithoutChange) {
    FXDtp* picker = makePicker(FXDtp::KIND_DATE_TIME);
    SYSTEMTIME start = At(2026, 12, 14, 10, 20, 30);
    picker->setDateTime(&start);
    click(picker->getCalendarButton());
    FXDtpCalendar* calendar = picker->getCalendar();
    ASSERT_TRUE(calendar->shown());
    // Pages to November first, so that Escape has something to discard while the value stays in
    // December.
    calendar->handle(calendar, FXSEL(SEL_COMMAND, FXDtpCalendar::ID_PREVIOUS_MONTH), nullptr);
    FXEvent escape{};
    escape.type = SEL_KEYPRESS;
    escape.code = KEY_Escape;
    calendar->handle(calendar, FXSEL(SEL_KEYPRESS, 0), &escape);
    EXPECT_FALSE(calendar->shown());
    ExpectTime(start, value());
    EXPECT_TRUE(m_recorder.values.empty());
}

TEST_F(DtpTest, DisabledPickerTakesNoInput) {
    FXDtp* picker = makePicker(FXDtp::KIND_DATE_TIME);
    SYSTEMTIME start = At(2026, 12, 14, 10, 20, 30);
    picker->setDateTime(&start);
    picker->disable();
    EXPECT_FALSE(picker->getDateField()->isEnabled());
    EXPECT_FALSE(picker->getUpButton(CDateTimeEditor::TIME_PART)->isEnabled());
    // Offers the focus to the disabled field; had it accepted, the Up key that follows could step
    // the hour.
    picker->getTimeField()->handle(picker, FXSEL(SEL_FOCUS_SELF, 0), nullptr);
    press(KEY_Up);
    click(picker->getUpButton(CDateTimeEditor::DATE_PART));
    ExpectTime(start, value());
    EXPECT_TRUE(m_recorder.values.empty());

    picker->enable();
    EXPECT_TRUE(picker->getCalendarButton()->isEnabled());
    picker->getTimeField()->setFocus();
    press(KEY_Up);
    ExpectTime(At(2026, 12, 14, 11, 20, 30), value());
}

// Real input through the X server and the event loop, as the operator gives it.
TEST_F(DtpTest, MouseAndKeysFromTheXServerReachThePicker) {
    FXDtp* picker = makePicker(FXDtp::KIND_DATE_TIME);
    SYSTEMTIME start = At(2026, 12, 14, 10, 20, 30);
    picker->setDateTime(&start);
    s_app->repaint();
    // With true, flush waits until the server has handled the requests, so the window is up to
    // date there before another process sends input to it.
    s_app->flush(true);
    FXDtpField* time = picker->getTimeField();
    FXint x = 0, y = 0;
    // xdotool moves the pointer in screen coordinates, so the middle of the field, where the
    // minutes are, is translated to the root window.
    time->translateCoordinatesTo(x, y, s_app->getRootWindow(), time->getWidth() / 2,
                                 time->getHeight() / 2);
    // Without a window manager the window gets the keyboard only when asked.
    std::string command = "xdotool windowfocus --sync " + std::to_string(s_window->id()) +
                          " mousemove " + std::to_string(x) + " " + std::to_string(y) +
                          " click 1 key Up key Up key 4 key 2";
    // Blocks until xdotool has finished; its events wait to be read by the loop below. A failure,
    // such as a missing xdotool, ends the test here.
    ASSERT_EQ(0, std::system(command.c_str()));
    // Minutes 20 -> 21 -> 22, then typed 42.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Four notices are due: 21, 22, then 4 and 42 as the digits are typed. runWhileEvents returns
    // when nothing is waiting, so the loop polls, and a lost event ends in a failure at the
    // deadline instead of a hang.
    while (m_recorder.values.size() < 4 && std::chrono::steady_clock::now() < deadline) {
        s_app->runWhileEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(4u, m_recorder.values.size());
    ExpectTime(At(2026, 12, 14, 10, 42, 30), value());
}

} // namespace
