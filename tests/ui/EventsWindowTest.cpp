/*
 * Drives the events window of the running program and compares what it shows with events the tests
 * wrote themselves. Each test fills the event record on disk before it starts the program, then
 * opens the window and works it with clicks, keys and messages as a user would. Results are read
 * back in three ways: from the window's rows, labels and pixels, from the files in the home
 * folder, and from the record itself. Work the program does later, such as making small pictures
 * or marking files as deleted, is awaited with RunUntil under a time limit.
 */
#include <fx.h>
// after the toolkit's own header
#include <FXJPGImage.h>
#include <fxkeys.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include "EventFixture.h"
#include "TestFolders.h"
#include "UiHarness.h"
#include "base/DateTime.h"
#include "events/CEventRecord.h"
#include "ui/dialogs/CDayStrip.h"
#include "ui/dialogs/CEventsDlg.h"
#include "ui/dialogs/CThumbnailCache.h"
#include "ui/dtp/FXDtp.h"

using namespace FX;

namespace {

using Kind = CEventRecord::FileKind;

// The columns of a row are one string with tabs between them, so callers cut at tabs: the text
// after the first tab is the start, the text after the last tab the files.
std::string RowText(FXIconList* list, int row) {
    return list->getItemText(row).text();
}

// A picture in one colour, as the alarm would have saved it.
void WriteJpeg(const std::string& path, FXColor colour) {
    // With IMAGE_OWNED and no pixels passed, FXImage allocates the buffer itself, so getData()
    // points to 64 * 48 = 3072 colours ready to fill.
    FXJPGImage picture(TestApp(), nullptr, IMAGE_OWNED, 64, 48);
    std::fill_n(picture.getData(), 64 * 48, colour);
    FXFileStream out;
    // A failed ASSERT leaves only this helper; the caller runs on, though the test is marked as
    // failed.
    ASSERT_TRUE(out.open(path.c_str(), FXStreamSave));
    ASSERT_TRUE(picture.savePixels(out));
}

// Double-click as the event loop delivers it: two presses and releases,
// the second counted as the second click.
void SendDoubleClick(FXWindow* w, int x, int y) {
    // The click position equals the pointer position, so the presses count as clicks in place and
    // not as the start of a drag. Coordinates are relative to the window w.
    FXEvent event{};
    event.code = LEFTBUTTON;
    event.win_x = event.click_x = x;
    event.win_y = event.click_y = y;
    event.click_button = LEFTBUTTON;
    for (int count = 1; count <= 2; ++count) {
        event.click_count = count;
        event.type = SEL_LEFTBUTTONPRESS;
        // The state holds the buttons as they were just before the event, as X reports them: none
        // down at the press, the left one down at the release.
        event.state = 0;
        w->handle(TestApp(), FXSEL(SEL_LEFTBUTTONPRESS, 0), &event);
        event.type = SEL_LEFTBUTTONRELEASE;
        event.state = LEFTBUTTONMASK;
        w->handle(TestApp(), FXSEL(SEL_LEFTBUTTONRELEASE, 0), &event);
    }
}

// Fixture for tests that need recorded events. recordThreeEvents() belongs before startProgram(),
// and openWindow() after it.
class EventsWindowTest : public MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be asked for here
        // before anything is built on the base's state.
        if (IsSkipped())
            return;
        m_opener = std::make_unique<RecordingOpener>(m_home);
        // Opening a file for writing does not create its folder, so both must exist before
        // recordThreeEvents() writes pictures and clips into them.
        mkdir((m_home + "/PIC").c_str(), 0755);
        mkdir((m_home + "/AVI").c_str(), 0755);
    }
    void TearDown() override {
        // Goes in the reverse order of SetUp: the opener was made with the home folder of the base
        // fixture, so it is released while the base is still up.
        m_opener.reset();
        MainWindowTest::TearDown();
    }
    std::string home(const char* name) const { return m_home + "/" + name; }
    // Three events through the record's own writer, the newest last:
    // Front door with a clip and a mail sent, Yard with a picture only and
    // an upload kept, Front door again without a job.
    void recordThreeEvents() {
        // This writer lives only within the function: the static calls below fall between its
        // start() and stop(), and the program is started afterwards.
        CEventRecord record;
        ASSERT_TRUE(record.start(CEventRecord::DefaultPath()));
        struct Event {
            const char* camera;
            SYSTEMTIME start;
            int64_t length_ms;
            int32_t change;
            const char* picture;
            const char* clip;
        };
        const Event events[] = {
            {"Front door", MakeLocalTime(2026, 12, 24, 22, 10, 5), 12000, 37, "PIC/a.jpg",
             "AVI/a.avi"},
            {"Yard", MakeLocalTime(2026, 12, 25, 7, 30, 0), 4000, 12, "PIC/y.jpg", nullptr},
            {"Front door", MakeLocalTime(2026, 12, 25, 9, 0, 0), 2500, 80, "PIC/c.jpg",
             "AVI/c.avi"},
        };
        for (const Event& e : events) {
            // The id ties the calls of one event together: started, its files, ended. Each file is
            // on disk before FileMade names it.
            const int64_t id = CEventRecord::NewEventId();
            CEventRecord::EventStarted(id, e.camera, e.start);
            WriteJpeg(home(e.picture), FXRGB(200, 30, 30));
            CEventRecord::FileMade(id, Kind::Picture, home(e.picture).c_str());
            if (e.clip) {
                // The temporary stream closes at the end of this statement, so the clip is
                // complete before it is recorded. Four bytes are enough, as the tests look only at
                // its path and presence.
                std::ofstream(home(e.clip)) << "RIFF";
                CEventRecord::FileMade(id, Kind::Clip, home(e.clip).c_str());
            }
            SYSTEMTIME end = e.start;
            // Seconds are added without a carry into minutes, which holds for these events (5 + 12
            // = 17); a longer one would need it. The division drops fractions: 2500 ms ends at
            // 09:00:02, yet the list must show 2.5 s, so the shown length has to come from
            // length_ms.
            end.wSecond += static_cast<uint16_t>(e.length_ms / 1000);
            CEventRecord::EventEnded(id, end, e.length_ms, e.change, 9);
            // Kept in the order of the table, so m_ids[0] is the first Front door event and
            // m_ids[1] is Yard. The third gets no job and must list as "none".
            m_ids.push_back(id);
        }
        CEventRecord::JobQueued(m_ids[0], CEventRecord::JobKind::Mail, "a-mail.eml");
        // No event id is passed here: the job is found again by the file name it was queued under,
        // so both calls must use the same name.
        CEventRecord::JobChanged("a-mail.eml", CEventRecord::JobState::Sent, "");
        CEventRecord::JobQueued(m_ids[1], CEventRecord::JobKind::Upload, "y-ftp.zip");
        CEventRecord::JobChanged("y-ftp.zip", CEventRecord::JobState::Kept,
                                 "the server does not answer");
        record.stop();
    }
    CEventsDlg* openWindow() {
        // A function that returns a value cannot use ASSERT, so a missing window is reported here
        // and returned as null; callers must check before using it.
        command(CMainWnd::ID_EVENTS);
        CEventsDlg* window = ShownWindow<CEventsDlg>();
        EXPECT_NE(window, nullptr);
        return window;
    }
    static void select(CEventsDlg* window, int row) {
        // FOX keeps the current item and the selection apart, so both are set, as a click on the
        // row would do.
        window->list()->setCurrentItem(row);
        window->list()->selectItem(row);
    }
    std::string opened() {
        RunUntil([&] { return HasFile(home("opened")); }, 10000);
        const std::string text = readFile("opened");
        // Removed so that the next call waits for a new opening; otherwise it would find this file
        // at once and return the old text.
        std::remove(home("opened").c_str());
        return text;
    }
    // Reads the record from disk, independent of what the window shows. Rows come oldest first,
    // the reverse of the list: row 0 of the window is rows[2] here.
    std::vector<EventRow> recorded() {
        std::vector<EventRow> rows;
        std::string error;
        EXPECT_TRUE(CEventRecord::Read(CEventRecord::DefaultPath(), {}, rows, error)) << error;
        return rows;
    }
    std::unique_ptr<RecordingOpener> m_opener;
    std::vector<int64_t> m_ids;
};

FXButton* ToolButtonFor(FXToolBar* bar, FXSelector id) {
    // Looks at direct children only. The cast passes over separators and other children that are
    // not buttons, and null comes back when no button sends the id.
    for (FXWindow* w = bar->getFirst(); w; w = w->getNext())
        if (FXButton* button = dynamic_cast<FXButton*>(w))
            if (button->getSelector() == id)
                return button;
    return nullptr;
}

TEST_F(EventsWindowTest, OpensFromTheFileMenuAndTheToolbar) {
    recordThreeEvents();
    startProgram(0);
    FXMenuCommand* entry = menuEntry(0, "&Events");
    ASSERT_NE(entry, nullptr);
    FXButton* tool = ToolButtonFor(m_main->toolBar(), CMainWnd::ID_EVENTS);
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->getTipText(), "Events");
    for (FXWindow* opener : {static_cast<FXWindow*>(entry), static_cast<FXWindow*>(tool)}) {
        SCOPED_TRACE(opener->getClassName());
        ASSERT_EQ(ShownWindow<CEventsDlg>(), nullptr);
        // A FOX menu entry acts on a button release only if the pointer has entered it first, so
        // the click alone would do nothing there.
        SendEnter(opener);
        SendClick(opener);
        RunPending();
        CEventsDlg* window = ShownWindow<CEventsDlg>();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->list()->getNumItems(), 3);
        // Closing ends the round, so that the check at the top of the next one finds no window and
        // the second opener has to bring it up itself.
        SendClick(window->closeButton());
        EXPECT_FALSE(window->shown());
    }
}

// Newest first, each column as the record has it, and the first picture
// made small once the rows are in sight.
TEST_F(EventsWindowTest, ListsTheEventsNewestFirstWithTheirColumnsAndPictures) {
    recordThreeEvents();
    startProgram(0);
    CEventsDlg* window = openWindow();
    ASSERT_NE(window, nullptr);
    FXIconList* list = window->list();
    const char* headers[] = {"Camera", "Start", "Length", "Change", "Delivery", "Files"};
    ASSERT_EQ(list->getNumHeaders(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(std::string(list->getHeaderText(i).text()), headers[i]);
    ASSERT_EQ(list->getNumItems(), 3);
    // The Delivery column follows the jobs: none queued gives "none", Sent gives "sent", and Kept
    // gives "kept in outbox:" with the recorded error after it.
    EXPECT_EQ(RowText(list, 0),
              "Front door\t2026-12-25 09:00:00\t2.5 s\t80 %\tnone\t1 picture, clip");
    EXPECT_EQ(RowText(list, 1), "Yard\t2026-12-25 07:30:00\t4.0 s\t12 %\tkept in outbox: the "
                                "server does not answer\t1 picture");
    EXPECT_EQ(RowText(list, 2), "Front door\t2026-12-24 22:10:05\t12.0 s\t37 %\tsent\t1 picture, "
                                "clip");
    EXPECT_EQ(std::string(window->pageLabel()->getText().text()), "Events 1-3 of 3");
    // Rows are listed before their pictures are ready, so the icons are examined only once all
    // three have been made.
    ASSERT_TRUE(RunUntil([&] { return window->thumbnailsMade() == 3; }, 5000));
    for (int row = 0; row < 3; ++row) {
        FXIcon* icon = list->getItemMiniIcon(row);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->getWidth(), CThumbnailCache::kWidth);
        // JPEG and scaling shift colours a little, so the middle pixel is held to wide bounds:
        // written as red 200 and green 30, it must come back above 150 and below 80.
        const FXColor middle = icon->getPixel(icon->getWidth() / 2, icon->getHeight() / 2);
        EXPECT_GT(FXREDVAL(middle), 150) << row; // the picture's red, not the blank
        EXPECT_LT(FXGREENVAL(middle), 80) << row;
    }
}

// The camera box and the day each narrow the list, and the strip marks
// the day's events in their cameras' rows.
TEST_F(EventsWindowTest, FiltersByCameraAndDayAndMarksTheDay) {
    recordThreeEvents();
    startProgram(0);
    CEventsDlg* window = openWindow();
    ASSERT_NE(window, nullptr);
    FXListBox* cameras = window->cameraBox();
    // Item 0 stands for all cameras, then each name appears once: two cameras make three items
    // although Front door has two events.
    ASSERT_EQ(cameras->getNumItems(), 3);
    EXPECT_EQ(std::string(cameras->getItemText(1).text()), "Front door");
    struct Case {
        int camera; // in the box: 0 all cameras
        const char* day;
        std::vector<std::string> starts;
    };
    // The cases share one window, so each starts from the filters the one before left. The last
    // leaves Yard and 25 December chosen, which the strip checks below depend on.
    const Case cases[] = {
        {0, nullptr, {"2026-12-25 09:00:00", "2026-12-25 07:30:00", "2026-12-24 22:10:05"}},
        {1, nullptr, {"2026-12-25 09:00:00", "2026-12-24 22:10:05"}},
        {2, nullptr, {"2026-12-25 07:30:00"}},
        {0, "2026-12-24", {"2026-12-24 22:10:05"}},
        {2, "2026-12-24", {}},
        {1, "2026-12-25", {"2026-12-25 09:00:00"}},
        {2, "2026-12-25", {"2026-12-25 07:30:00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.camera) + (c.day ? c.day : ""));
        cameras->setCurrentItem(c.camera);
        // Setting the item from code does not notify the target, so the message a user's choice
        // would send is delivered by hand.
        cameras->getTarget()->handle(cameras, FXSEL(SEL_COMMAND, cameras->getSelector()),
                                     reinterpret_cast<void*>(static_cast<FXival>(c.camera)));
        if (c.day) {
            int y, m, d;
            sscanf(c.day, "%d-%d-%d", &y, &m, &d);
            const SYSTEMTIME day = MakeLocalTime(y, m, d, 0, 0, 0);
            window->dayPicker()->setDateTime(&day);
            SYSTEMTIME value = day;
            // The picker is set silently too, so the window is told of the change with a copy of
            // the day, as the message takes a pointer to non-const data.
            window->handle(window->dayPicker(), FXSEL(SEL_CHANGED, CEventsDlg::ID_DAY), &value);
        }
        // A click toggles the box, so it is sent only when the state differs: the first three
        // cases need none, the fourth turns it on, and the rest leave it on.
        if ((window->oneDayCheck()->getCheck() != 0) != (c.day != nullptr))
            SendClick(window->oneDayCheck());
        std::vector<std::string> starts;
        // The start is the 19 characters after the first tab, as in "2026-12-25 09:00:00".
        for (int row = 0; row < window->list()->getNumItems(); ++row)
            starts.push_back(RowText(window->list(), row)
                                 .substr(RowText(window->list(), row).find('\t') + 1, 19));
        EXPECT_EQ(starts, c.starts);
    }
    // The strip shows the last day chosen, in one row for the camera
    // chosen: Yard's event at 07:30 marked, the rest of its day not.
    CDayStrip* strip = window->dayStrip();
    ASSERT_EQ(strip->marks().size(), 2u);
    // Gives the strip time to paint before its pixels are read.
    RunFor(100);
    const std::vector<FXColor> pixels = WindowPixels(strip);
    // Places are given in minutes of the day: 07:30 is 7 * 60 + 30 = 450, and the mark is looked
    // up from 450 to 451.
    const FXRectangle yard = strip->markPlace(0, 7 * 60 + 30, 7 * 60 + 31);
    // Pixels lie row by row, so the index is y * width + x; this takes the left edge of the mark
    // at half its height.
    const FXColor at = pixels[size_t(yard.y + yard.h / 2) * strip->getWidth() + yard.x];
    EXPECT_TRUE(SameRgb(at, FXRGB(206, 36, 36))) << std::hex << at;
    const FXRectangle noon = strip->markPlace(0, 12 * 60, 12 * 60 + 1);
    EXPECT_FALSE(SameRgb(pixels[size_t(noon.y + noon.h / 2) * strip->getWidth() + noon.x],
                         FXRGB(206, 36, 36)));
}

// No keeps every file; Yes deletes them and the record's writer marks
// them deleted, while the event stays listed.
TEST_F(EventsWindowTest, DeleteAsksFirstThenRemovesTheFilesAndMarksThem) {
    recordThreeEvents();
    startProgram(0);
    CEventsDlg* window = openWindow();
    ASSERT_NE(window, nullptr);
    // No has to come first: it leaves the files in place for the Yes round to delete.
    for (FXSelector answer : {FXMessageBox::ID_CLICKED_NO, FXMessageBox::ID_CLICKED_YES}) {
        select(window, 0);
        bool asked = false;
        // Set up before the click, because the question is modal and has to be answered while the
        // click is still being handled.
        WhenShown<FXMessageBox>([&](FXMessageBox* question) {
            asked = true;
            EXPECT_EQ(std::string(question->getTitle().text()), "Delete event");
            question->handle(question, FXSEL(SEL_COMMAND, answer), nullptr);
        });
        SendClick(window->deleteButton());
        // Without this, a window that never asked would still pass the No round, where the files
        // are expected to stay.
        EXPECT_TRUE(asked);
        const bool kept = answer == FXMessageBox::ID_CLICKED_NO;
        EXPECT_EQ(HasFile(home("PIC/c.jpg")), kept);
        EXPECT_EQ(HasFile(home("AVI/c.avi")), kept);
    }
    EXPECT_TRUE(HasFile(home("PIC/y.jpg")));
    ASSERT_EQ(window->list()->getNumItems(), 3);
    EXPECT_EQ(RowText(window->list(), 0).substr(RowText(window->list(), 0).rfind('\t') + 1),
              "deleted");
    ASSERT_TRUE(RunUntil([&] {
        // The mark reaches the record some time after the files are gone, so it is read again
        // until both the picture and the clip of the newest event carry a deletion time.
        const std::vector<EventRow> rows = recorded();
        return rows.size() == 3 && rows[2].files.size() == 2 &&
               !rows[2].files[0].deletedAt.empty() && !rows[2].files[1].deletedAt.empty();
    }));
    EXPECT_TRUE(recorded()[1].files[0].deletedAt.empty());

    // An event that begins while the window is open comes into its list;
    // while it goes on it keeps its files, since they are being written.
    const int64_t id = CEventRecord::NewEventId();
    const SYSTEMTIME start = MakeLocalTime(2026, 12, 25, 10, 0, 0);
    CEventRecord::EventStarted(id, "Gate", start);
    WriteJpeg(home("PIC/g.jpg"), FXRGB(0, 0, 200));
    CEventRecord::FileMade(id, Kind::Picture, home("PIC/g.jpg").c_str());
    ASSERT_TRUE(RunUntil([&] { return window->list()->getNumItems() == 4; }));
    // The 34 characters are "Gate" and a tab (5), the start and a tab (20), then "going on" and a
    // tab (9).
    EXPECT_EQ(RowText(window->list(), 0).substr(0, 34), "Gate\t2026-12-25 10:00:00\tgoing on\t");
    select(window, 0);
    // Cleared so that the count below covers only the message this click causes; here a refusal is
    // expected in place of the question.
    m_messages.clear();
    SendClick(window->deleteButton());
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_NE(m_messages[0].text.find("still going on"), std::string::npos);
    EXPECT_TRUE(HasFile(home("PIC/g.jpg")));
    SYSTEMTIME end = start;
    end.wSecond = 3;
    CEventRecord::EventEnded(id, end, 3000, 20, 15);
    EXPECT_TRUE(RunUntil(
        [&] { return RowText(window->list(), 0).find("\t3.0 s\t") != std::string::npos; }));
    // The row was rewritten when the event ended, and that must not lose the user's selection.
    EXPECT_TRUE(window->list()->isItemSelected(0));
}

// Double-click and Enter play the clip, or the first picture of an event
// without one; Ctrl+O and the button open the event's folder.
TEST_F(EventsWindowTest, DoubleClickAndKeysOpenTheClipThePictureOrTheFolder) {
    recordThreeEvents();
    startProgram(0);
    CEventsDlg* window = openWindow();
    ASSERT_NE(window, nullptr);
    FXIconList* list = window->list();
    // Lets the window lay itself out, since the header and row heights are measured next.
    RunFor(100);
    const int header = list->getHeader()->getHeight();
    const int rowHeight = list->getItemHeight();
    SendDoubleClick(list, 100, header + rowHeight / 2);
    EXPECT_EQ(opened(), home("AVI/c.avi") + "\n");
    // The header takes the top of the list, so the middle of row 1 lies one and a half rows below
    // it.
    SendDoubleClick(list, 100, header + rowHeight + rowHeight / 2);
    EXPECT_EQ(opened(), home("PIC/y.jpg") + "\n");
    // Keys are sent to the window, which hands them to the child with the focus; the list must
    // have it for Return to act on the row.
    list->setFocus();
    select(window, 2);
    SendKey(window, KEY_Return, "\r");
    EXPECT_EQ(opened(), home("AVI/a.avi") + "\n");
    SendKey(window, KEY_o, "o", CONTROLMASK);
    // This event has files in both folders, and the clip's is the one opened; Yard below has only
    // a picture, so its folder is PIC.
    EXPECT_EQ(opened(), home("AVI") + "\n");
    select(window, 1);
    SendClick(window->folderButton());
    EXPECT_EQ(opened(), home("PIC") + "\n");
}

// Event i of the fixture: its camera and local start, counted as the
// fixture counts them (calendar seconds from its first start).
std::string FixtureStart(int i) {
    struct tm first = {};
    first.tm_year = 2026 - 1900;
    first.tm_mon = 8; // September
    first.tm_mday = 1;
    // timegm and gmtime_r both work in UTC, so no change of clocks shifts the result. Event 99999
    // lies 8999910 seconds on, which gives 2026-12-14 03:58:30.
    const time_t at = timegm(&first) + static_cast<time_t>(i) * 90;
    struct tm local;
    gmtime_r(&at, &local);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

TEST_F(EventsWindowTest, HundredThousandEventsOpenAndPage) {
    const std::vector<std::string> cameras = {"Front door", "Yard", "Garage", "Drive"};
    // The start and the step of 90 seconds must match those in FixtureStart, or the expected
    // starts are wrong.
    ASSERT_TRUE(FillEventRecord(CEventRecord::DefaultPath(), 100000, cameras, "2026-09-01 00:00:00",
                                90, home("PIC")));
    startProgram(0);
    CEventsDlg* window = openWindow();
    ASSERT_NE(window, nullptr);
    auto firstStart = [&] {
        return RowText(window->list(), 0).substr(RowText(window->list(), 0).find('\t') + 1, 19);
    };
    auto label = [&] { return std::string(window->pageLabel()->getText().text()); };
    ASSERT_EQ(window->list()->getNumItems(), CEventPages::kPageRows);
    EXPECT_EQ(label(), "Events 1-200 of 100000");
    // Only the rows in sight get their small pictures.
    FXIconList* list = window->list();
    // Whole rows that fit, plus two for rows cut off at the edges; max guards against dividing by
    // zero. A view of 300 with rows of 50 would give 8.
    const size_t inSight =
        static_cast<size_t>(list->getViewportHeight() / std::max(1, list->getItemHeight()) + 2);
    ASSERT_TRUE(RunUntil([&] { return window->thumbnailsMade() + 2 >= inSight; }, 5000));
    // The wait above accepts up to two pictures fewer than the limit; this pause gives any surplus
    // ones time to appear before the upper limit is checked.
    RunFor(500);
    EXPECT_LE(window->thumbnailsMade(), inSight);
    EXPECT_EQ(firstStart(), FixtureStart(99999));
    EXPECT_EQ(RowText(window->list(), 0).substr(0, 6), "Drive\t"); // 99999 % 4 == 3
    // Buttons are enabled and disabled during FOX's update pass, so it is forced before their
    // state is read or a button that was disabled is clicked.
    auto refreshed = [] {
        TestApp()->forceRefresh();
        RunPending();
    };
    refreshed();
    EXPECT_FALSE(window->newerButton()->isEnabled());
    EXPECT_TRUE(window->olderButton()->isEnabled());
    SendClick(window->olderButton());
    EXPECT_EQ(label(), "Events 201-400 of 100000");
    EXPECT_EQ(firstStart(), FixtureStart(99999 - 200));
    SendClick(window->olderButton());
    EXPECT_EQ(firstStart(), FixtureStart(99999 - 400));
    refreshed();
    SendClick(window->newerButton());
    EXPECT_EQ(label(), "Events 201-400 of 100000");
    EXPECT_EQ(firstStart(), FixtureStart(99999 - 200));
    // One camera: every fourth event, paged the same way.
    FXListBox* box = window->cameraBox();
    // Yard is second in the fixture but fourth among the names here, which fits alphabetical
    // order: Drive, Front door, Garage, Yard.
    ASSERT_EQ(std::string(box->getItemText(4).text()), "Yard");
    box->setCurrentItem(4);
    // No index is passed this time, so the window has to read the choice from the box itself.
    box->getTarget()->handle(box, FXSEL(SEL_COMMAND, box->getSelector()), nullptr);
    // 100000 / 4 = 25000. The list stood on its second page, so a new filter must also return to
    // the first.
    EXPECT_EQ(label(), "Events 1-200 of 25000");
    EXPECT_EQ(firstStart(), FixtureStart(99997)); // the newest with i % 4 == 1
    SendClick(window->olderButton());
    // A page of 200 rows of one camera spans 800 events of the fixture, so the next page begins at
    // event 99197.
    EXPECT_EQ(firstStart(), FixtureStart(99997 - 4 * 200));
}

} // namespace
