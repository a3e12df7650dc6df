/*
 * Browses the recorded events a page at a time, with nearly all work passing through loadPage.
 * Filter changes, paging, the refresh timer and a deletion call it with a direction and perhaps an
 * anchor row; it reads the page, replaces m_page and rebuilds the list and the day strip. List
 * items, m_page.rows and m_thumbnailMade share one index, so they have to be rebuilt together.
 * showNewest starts two timers, one making small pictures and one following the record, and hide
 * stops them. Deleted files are remembered in m_deletedHere and laid over the rows read later.
 */
#include "CEventsDlg.h"

#include <fxkeys.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "CDayStrip.h"
#include "CThumbnailCache.h"
#include "DialogParts.h"
#include "base/DateTime.h"
#include "base/Log.h"
#include "events/CEventRecord.h"
#include "ui/CMainWnd.h"
#include "ui/dtp/FXDtp.h"

using namespace FX;

// clang-format off
FXDEFMAP(CEventsDlg) CEventsDlgMap[] = {
    FXMAPFUNC(SEL_COMMAND, CEventsDlg::ID_CAMERA, CEventsDlg::onCmdFilter),
    FXMAPFUNC(SEL_COMMAND, CEventsDlg::ID_ONE_DAY, CEventsDlg::onCmdFilter),
    FXMAPFUNC(SEL_CHANGED, CEventsDlg::ID_DAY, CEventsDlg::onCmdFilter),
    FXMAPFUNC(SEL_COMMAND, CEventsDlg::ID_NEWER, CEventsDlg::onCmdNewer),
    FXMAPFUNC(SEL_COMMAND, CEventsDlg::ID_OLDER, CEventsDlg::onCmdOlder),
    FXMAPFUNC(SEL_COMMAND, CEventsDlg::ID_PLAY, CEventsDlg::onCmdPlay),
    FXMAPFUNC(SEL_DOUBLECLICKED, CEventsDlg::ID_LIST, CEventsDlg::onCmdPlay),
    FXMAPFUNC(SEL_KEYPRESS, CEventsDlg::ID_LIST, CEventsDlg::onListKey),
    FXMAPFUNC(SEL_COMMAND, CEventsDlg::ID_OPEN_FOLDER, CEventsDlg::onCmdOpenFolder),
    FXMAPFUNC(SEL_COMMAND, CEventsDlg::ID_DELETE, CEventsDlg::onCmdDelete),
    FXMAPFUNC(SEL_UPDATE, CEventsDlg::ID_PLAY, CEventsDlg::onUpdNeedsEvent),
    FXMAPFUNC(SEL_UPDATE, CEventsDlg::ID_OPEN_FOLDER, CEventsDlg::onUpdNeedsEvent),
    FXMAPFUNC(SEL_UPDATE, CEventsDlg::ID_DELETE, CEventsDlg::onUpdNeedsEvent),
    FXMAPFUNC(SEL_UPDATE, CEventsDlg::ID_NEWER, CEventsDlg::onUpdPaging),
    FXMAPFUNC(SEL_UPDATE, CEventsDlg::ID_OLDER, CEventsDlg::onUpdPaging),
    FXMAPFUNC(SEL_TIMEOUT, CEventsDlg::ID_THUMBNAILS, CEventsDlg::onTimeoutThumbnails),
    FXMAPFUNC(SEL_TIMEOUT, CEventsDlg::ID_REFRESH, CEventsDlg::onTimeoutRefresh),
};
// clang-format on

FXIMPLEMENT(CEventsDlg, FXDialogBox, CEventsDlgMap, ARRAYNUMBER(CEventsDlgMap))

namespace {

// Room for the whole window on an 800 x 600 screen with the window
// manager's frame.
constexpr int kWidth = 770;
constexpr int kHeight = 520;
constexpr int kFieldHeight = 22;
constexpr int kDayWidth = 110;
constexpr int kCameraBoxWidth = 170;

struct Column {
    const char* title;
    int width;
};
// The titles stand in the order in which ListText joins its fields, so a column added here needs
// its field there. The widths add up to 720, within the window's 770.
const Column kColumns[] = {{"Camera", 150}, {"Start", 152},    {"Length", 56},
                           {"Change", 56},  {"Delivery", 196}, {"Files", 110}};

// The list splits an item's text into columns at tabs, so a tab inside a name would push the later
// fields one column to the right.
std::string WithoutTabs(std::string text) {
    std::replace(text.begin(), text.end(), '\t', ' ');
    return text;
}

// The date part of the stored date-time text.
std::string DayText(const SYSTEMTIME& day) {
    // A year-month-day text with its two dashes is 4 + 1 + 2 + 1 + 2 = 10 characters long.
    return std::string(FormatDateTime(day).c_str()).substr(0, 10);
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // "/a/b/c.avi" gives "/a/b" and "c.avi" gives the current folder. A slash in first place is
    // handled apart, because "/c.avi" would otherwise give an empty text instead of the root.
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The first file of that kind the event still has, or empty.
std::string FileLeft(const EventRow& row, const char* kind) {
    // The order of row.files decides which file counts as the first. Files that markDeletedHere
    // has marked are passed over as well.
    for (const EventFileRow& file : row.files)
        if (file.kind == kind && file.deletedAt.empty())
            return file.path;
    return "";
}

// A row of the list: its columns separated by tabs.
std::string ListText(const EventRow& row) {
    // An open event gets words in place of a length; an ended one of 12345 ms reads "12.3 s".
    char length[32];
    if (row.state == "open")
        snprintf(length, sizeof length, "going on");
    else
        snprintf(length, sizeof length, "%.1f s", row.length_ms / 1000.0);
    // The 19 characters hold date, separator and time down to the second (10 + 1 + 8); a shorter
    // text is taken whole.
    return WithoutTabs(row.camera) + "\t" + row.startLocal.substr(0, 19) + "\t" + length + "\t" +
           std::to_string(row.largestChange_pct) + " %\t" + WithoutTabs(DeliveryText(row)) + "\t" +
           FilesText(row);
}

// Compares the texts the user would see, so a change in state, delivery or files counts as soon as
// it alters a column. Equal pages let the refresh leave selection, scroll place and pictures
// alone.
bool SameList(const EventPage& a, const EventPage& b) {
    if (a.rows.size() != b.rows.size() || a.hasOlder != b.hasOlder)
        return false;
    for (size_t i = 0; i < a.rows.size(); ++i)
        if (a.rows[i].id != b.rows[i].id || ListText(a.rows[i]) != ListText(b.rows[i]))
            return false;
    return true;
}

} // namespace

// Builds the widgets without reading any events; cameras, list and strip are filled by showNewest.
CEventsDlg::CEventsDlg(CMainWnd* main, std::string databasePath)
    : FXDialogBox(main, "Events", kDialogDecorWithClose | DECOR_RESIZE, 0, 0, kWidth, kHeight,
                  kDialogMargin, kDialogMargin, kDialogMargin, kDialogMargin, kDialogSpacing,
                  kDialogSpacing),
      m_main(main), m_pages(std::make_unique<CEventPages>(std::move(databasePath))),
      m_thumbnails(std::make_unique<CThumbnailCache>(main->getApp())) {
    setIcon(main->icons().get(ICON_APP));
    buildButtons(this); // first, so that the list leaves them their room at the bottom
    buildFilters(this);
    m_strip = new CDayStrip(this, LAYOUT_SIDE_TOP | LAYOUT_FILL_X);
    FXVerticalFrame* box = new FXVerticalFrame(
        this, FRAME_SUNKEN | FRAME_THICK | LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 0, 0, 0, 0);
    m_list =
        new FXIconList(box, this, ID_LIST,
                       ICONLIST_DETAILED | ICONLIST_BROWSESELECT | LAYOUT_FILL_X | LAYOUT_FILL_Y);
    for (const Column& column : kColumns)
        m_list->appendHeader(column.title, nullptr, column.width);
}

CEventsDlg::~CEventsDlg() {
    // The application keeps this object's address with a pending timer and would call a destroyed
    // window when it fires.
    getApp()->removeTimeout(this, ID_THUMBNAILS);
    getApp()->removeTimeout(this, ID_REFRESH);
    // Members are destroyed before the base class deletes the child windows, so the list would
    // outlive the cache whose icons it points to. The pointer is null after the protected default
    // constructor.
    if (m_list)
        m_list->clearItems(); // before the pictures it shows go
}

void CEventsDlg::buildFilters(FXComposite* parent) {
    FXHorizontalFrame* row = new FXHorizontalFrame(parent, LAYOUT_SIDE_TOP | LAYOUT_FILL_X, 0, 0, 0,
                                                   0, 0, 0, 0, 0, kDialogSpacing);
    new FXLabel(row, "Camera:", nullptr, LAYOUT_CENTER_Y);
    m_camera = new FXListBox(row, this, ID_CAMERA,
                             FRAME_SUNKEN | FRAME_THICK | LAYOUT_CENTER_Y | LAYOUT_FIX_WIDTH, 0, 0,
                             kCameraBoxWidth, 0);
    m_camera->setNumVisible(8);
    m_oneDay = new FXCheckButton(row, "Day:", this, ID_ONE_DAY,
                                 CHECKBUTTON_NORMAL | LAYOUT_CENTER_Y, 0, 0, 0, 0, 8, 2);
    m_day = new FXDtp(row, FXDtp::KIND_DATE, this, ID_DAY, LAYOUT_CENTER_Y, 0, 0, kFieldHeight,
                      kDayWidth, 0);
    // Children packed to the right are placed from the edge inwards: Older ends up outermost,
    // Newer to its left and the page label left of both.
    m_older = AddDialogButton(row, "&Older >", nullptr, this, ID_OLDER, kDialogButtonWidth,
                              LAYOUT_RIGHT | LAYOUT_CENTER_Y);
    m_newer = AddDialogButton(row, "< &Newer", nullptr, this, ID_NEWER, kDialogButtonWidth,
                              LAYOUT_RIGHT | LAYOUT_CENTER_Y);
    m_pageLabel = new FXLabel(row, "", nullptr, LAYOUT_RIGHT | LAYOUT_CENTER_Y | JUSTIFY_RIGHT);
}

void CEventsDlg::buildButtons(FXComposite* parent) {
    FXHorizontalFrame* row = new FXHorizontalFrame(parent, LAYOUT_SIDE_BOTTOM | LAYOUT_FILL_X, 0, 0,
                                                   0, 0, 0, 0, 0, 0, kDialogSpacing);
    m_play = AddDialogButton(row, "&Play", m_main->icons().get(ICON_PLAY), this, ID_PLAY,
                             kDialogButtonWidth, 0);
    m_folder = AddDialogButton(row, "Open &folder", m_main->icons().get(ICON_FOLDERS), this,
                               ID_OPEN_FOLDER, kDialogButtonWidth + 24, 0);
    m_delete = AddDialogButton(row, "&Delete", m_main->icons().get(ICON_QUIT), this, ID_DELETE,
                               kDialogButtonWidth, 0);
    // ID_CANCEL is handled by FXDialogBox, which calls hide, so this button stops the timers too.
    m_close = AddDialogButton(row, "&Close", m_main->icons().get(ICON_OK), this,
                              FXDialogBox::ID_CANCEL, kDialogButtonWidth, LAYOUT_RIGHT);
    // Made after the button row and packed to the bottom like it, so the line comes to lie above
    // the buttons.
    new FXHorizontalSeparator(parent, LAYOUT_SIDE_BOTTOM | LAYOUT_FILL_X | SEPARATOR_GROOVE);
}

void CEventsDlg::create() {
    FXDialogBox::create();
    // The blank icon is no child window, so the base class's create does not reach it, and it must
    // exist on the display before a row draws it.
    m_thumbnails->blank()->create();
}

// The timers must not run on for a hidden window; showNewest sets them again.
void CEventsDlg::hide() {
    getApp()->removeTimeout(this, ID_THUMBNAILS);
    getApp()->removeTimeout(this, ID_REFRESH);
    FXDialogBox::hide();
}

void CEventsDlg::showNewest() {
    // Comes before loadPage, because query reads the camera from this box.
    fillCameras();
    // With no day filter the picker moves to the newest day in the record, so the strip opens on a
    // day with events. A day the user has checked is left as it is.
    if (!m_oneDay->getCheck()) {
        const std::string newest = m_pages->newestDay();
        SYSTEMTIME day;
        GetLocalTime(day);
        int y, m, d;
        // Unless all three numbers are read, y, m and d may hold nothing usable and the picker
        // gets today's date.
        if (sscanf(newest.c_str(), "%4d-%2d-%2d", &y, &m, &d) == 3)
            day = MakeLocalTime(y, m, d, 0, 0, 0);
        m_day->setDateTime(&day);
    }
    loadPage(CEventPages::From::Newest, nullptr);
    if (!shown())
        show(PLACEMENT_OWNER);
    raise();
    m_list->setFocus();
    // FOX keeps one timer per target and message, so calling this while the window is already open
    // sets the timers anew and does not double them.
    getApp()->addTimeout(this, ID_THUMBNAILS, kThumbnailTurn_ms);
    getApp()->addTimeout(this, ID_REFRESH, kRefresh_ms);
}

EventPageQuery CEventsDlg::query() const {
    EventPageQuery query;
    // Item 0 is "All cameras", so the camera stays unset for it and the query spans them all.
    if (m_camera->getCurrentItem() > 0)
        query.camera = m_camera->getItemText(m_camera->getCurrentItem()).text();
    if (m_oneDay->getCheck())
        query.dayLocal = dayShown();
    return query;
}

std::string CEventsDlg::dayShown() const {
    SYSTEMTIME day;
    m_day->getDateTime(day);
    return DayText(day);
}

// The choice is kept by name, not by index, since a new camera can shift the places. A name that
// is no longer listed falls back to "All cameras".
void CEventsDlg::fillCameras() {
    const FXString chosen =
        m_camera->getNumItems() > 0 ? m_camera->getItemText(m_camera->getCurrentItem()) : "";
    m_camera->clearItems();
    m_camera->appendItem("All cameras");
    for (const std::string& name : m_pages->cameras()) {
        const int at = m_camera->appendItem(name.c_str());
        if (chosen == name.c_str())
            m_camera->setCurrentItem(at);
    }
}

void CEventsDlg::loadPage(CEventPages::From from, const EventRow* anchor, bool onlyIfChanged) {
    // Taken before m_page is replaced, as the step to an older page moves m_firstShown on by the
    // number of rows being left.
    const size_t before = m_page.rows.size();
    EventPage page;
    // On failure the old page, its list and its place stay; the label alone tells of the error.
    if (!m_pages->page(query(), from, anchor, page)) {
        m_pageLabel->setText(("The event record cannot be read: " + m_pages->error()).c_str());
        return;
    }
    // Marked before the comparison, because the rows in m_page were marked the same way. Otherwise
    // a file deleted here could make an unchanged page look different on each refresh.
    for (EventRow& row : page.rows)
        markDeletedHere(row);
    if (onlyIfChanged && SameList(page, m_page))
        return;
    // selected returns a pointer into m_page.rows, so the id is copied out before the move below
    // replaces them.
    const EventRow* chosen = selected();
    const int64_t selectId = chosen ? chosen->id : 0;
    m_page = std::move(page);
    // With full pages of 100, going older from the top gives 100 and then 200, shown as "Events
    // 201-..."; going newer gives 200 - 100 = 100. A page with nothing newer is the top, so its
    // place is set to 0 whatever was counted. AtOrOlder keeps the place, since it reloads the page
    // from its own first row.
    if (from == CEventPages::From::OlderThan)
        m_firstShown += static_cast<int64_t>(before);
    else if (from == CEventPages::From::NewerThan || from == CEventPages::From::Newest)
        m_firstShown =
            m_page.hasNewer
                ? std::max<int64_t>(0, m_firstShown - static_cast<int64_t>(m_page.rows.size()))
                : 0;
    FXString text = "No events";
    if (!m_page.rows.empty())
        text.format("Events %lld-%lld of %lld", static_cast<long long>(m_firstShown + 1),
                    static_cast<long long>(m_firstShown + static_cast<int64_t>(m_page.rows.size())),
                    static_cast<long long>(m_pages->count(query())));
    m_pageLabel->setText(text);
    fillList(selectId);
    fillStrip();
}

// What was deleted here shows so at once; the record's writer marks it a
// moment later.
void CEventsDlg::markDeletedHere(EventRow& row) const {
    // Any text in deletedAt counts as deleted for FileLeft and onCmdDelete, so "now" is enough; a
    // time already in the record is kept.
    for (EventFileRow& file : row.files)
        if (file.deletedAt.empty() && m_deletedHere.count(file.path))
            file.deletedAt = "now";
}

// The event selected before stays selected when it is still listed.
void CEventsDlg::fillList(int64_t selectId) {
    // Cleared before the cache is trimmed, so that no item still points to an icon the cache may
    // drop.
    m_list->clearItems();
    m_thumbnails->trim();
    m_thumbnailMade.assign(m_page.rows.size(), false);
    int select = 0;
    for (size_t i = 0; i < m_page.rows.size(); ++i) {
        const EventRow& row = m_page.rows[i];
        const std::string picture = FileLeft(row, "picture");
        FXIcon* icon = picture.empty() ? nullptr : m_thumbnails->find(picture);
        // A row without a picture counts as done, as does one whose picture is still in the cache.
        // What is left is the work of makeVisibleThumbnail.
        m_thumbnailMade[i] = picture.empty() || icon;
        m_list->appendItem(ListText(row).c_str(), nullptr, icon ? icon : m_thumbnails->blank());
        if (row.id == selectId)
            select = static_cast<int>(i);
    }
    if (m_list->getNumItems() > 0) {
        // Both calls are needed, since selected asks for an item that is current and also
        // selected. When the earlier event is not on this page, select is still 0 and the top row
        // is taken.
        m_list->setCurrentItem(select);
        m_list->selectItem(select);
        m_list->makeItemVisible(select);
    }
}

// The strip follows the day picker even while "Day" is unchecked, because dayShown reads the
// picker alone.
void CEventsDlg::fillStrip() {
    const EventPageQuery filter = query();
    std::vector<std::string> cameras =
        filter.camera.empty() ? m_pages->cameras() : std::vector<std::string>{filter.camera};
    m_strip->setDay(std::move(cameras), m_pages->dayMarks(dayShown()));
}

size_t CEventsDlg::thumbnailsMade() const {
    // Rows without a picture are counted too, since fillList sets their flag at once.
    return static_cast<size_t>(std::count(m_thumbnailMade.begin(), m_thumbnailMade.end(), true));
}

// One picture of the rows in sight per turn of the event loop, so that the
// window answers between them; true while some are left.
bool CEventsDlg::makeVisibleThumbnail() {
    const int itemHeight = m_list->getItemHeight();
    const int count = m_list->getNumItems();
    if (itemHeight <= 0 || count == 0)
        return false;
    // The scroll position is zero or negative. At -120 with items 50 high and 200 in view, first
    // is 2 and last is 2 + 4 + 1 = 7; the extra row covers one cut off at the bottom edge.
    const int first = std::max(0, -m_list->getYPosition() / itemHeight);
    const int last = std::min(count - 1, first + m_list->getViewportHeight() / itemHeight + 1);
    for (int i = first; i <= last; ++i) {
        if (m_thumbnailMade[i])
            continue;
        // Set whatever make returns, so that a picture is tried once and not again on each turn
        // until the list is rebuilt.
        m_thumbnailMade[i] = true;
        m_list->setItemMiniIcon(i, m_thumbnails->make(FileLeft(m_page.rows[i], "picture")));
        return true;
    }
    return false;
}

long CEventsDlg::onTimeoutThumbnails(FXObject*, FXSelector, void*) {
    // A FOX timer fires once. Returning before addTimeout ends the chain for a hidden window.
    if (!shown())
        return 0;
    const bool more = makeVisibleThumbnail();
    // While pictures are missing the next turn follows after 15 ms; with none left, a look every
    // 250 ms finds rows that have been scrolled into sight.
    getApp()->addTimeout(this, ID_THUMBNAILS, more ? kThumbnailTurn_ms : kThumbnailLook_ms);
    return 0; // no update pass over the widgets for a look at the scroll place
}

// The newest page follows the record: new events, ended ones, deliveries.
long CEventsDlg::onTimeoutRefresh(FXObject*, FXSelector, void*) {
    if (!shown())
        return 0;
    // An older page is left alone, so its rows do not move while the user reads them.
    if (m_firstShown == 0)
        loadPage(CEventPages::From::Newest, nullptr, true);
    getApp()->addTimeout(this, ID_REFRESH, kRefresh_ms);
    return 1;
}

long CEventsDlg::onCmdFilter(FXObject*, FXSelector, void*) {
    // Starts again at the newest page, as the old place belongs to another filter. Moving the day
    // picker comes here even with "Day" unchecked, which brings the strip up to date.
    loadPage(CEventPages::From::Newest, nullptr);
    return 1;
}

long CEventsDlg::onCmdNewer(FXObject*, FXSelector, void*) {
    if (m_page.hasNewer) {
        // Copied, because loadPage replaces m_page while it still holds the anchor's address.
        const EventRow first = m_page.rows.front();
        loadPage(CEventPages::From::NewerThan, &first);
    }
    return 1;
}

long CEventsDlg::onCmdOlder(FXObject*, FXSelector, void*) {
    if (m_page.hasOlder) {
        const EventRow last = m_page.rows.back();
        loadPage(CEventPages::From::OlderThan, &last);
    }
    return 1;
}

// The pointer leads into m_page.rows and is good until loadPage next replaces the page; callers
// must not keep it beyond that.
const EventRow* CEventsDlg::selected() const {
    const int index = m_list->getCurrentItem();
    if (index < 0 || index >= static_cast<int>(m_page.rows.size()) ||
        !m_list->isItemSelected(index))
        return nullptr;
    return &m_page.rows[index];
}

void CEventsDlg::openFile(const std::string& path) {
    m_main->openDesktopFile(path.c_str());
}

// The clip, or the first picture when the event has no clip.
long CEventsDlg::onCmdPlay(FXObject*, FXSelector, void*) {
    const EventRow* row = selected();
    if (!row)
        return 1;
    std::string path = FileLeft(*row, "clip");
    if (path.empty())
        path = FileLeft(*row, "picture");
    if (path.empty())
        m_main->showMessage(this, "Events", "This event has no clip or picture left to open.");
    else
        openFile(path);
    return 1;
}

long CEventsDlg::onCmdOpenFolder(FXObject*, FXSelector, void*) {
    const EventRow* row = selected();
    if (!row || row->files.empty())
        return 1;
    std::string path = FileLeft(*row, "clip");
    // The path of a deleted file still names the folder, so the folder can be opened after the
    // event's files are gone.
    if (path.empty())
        path = row->files.front().path;
    openFile(FolderOf(path));
    return 1;
}

// Asked first; what cannot be deleted is told and logged, the rest is
// marked deleted in the record by its writer.
long CEventsDlg::onCmdDelete(FXObject*, FXSelector, void*) {
    const EventRow* row = selected();
    if (!row)
        return 1;
    if (row->state == "open") { // its clip and pictures are still being written
        m_main->showMessage(this, "Events",
                            "This event is still going on; its files can be deleted once it has "
                            "ended.");
        return 1;
    }
    // The paths are copied because timers go on while the question is open, and a refresh then may
    // replace the rows that row points into.
    std::vector<std::string> paths;
    for (const EventFileRow& file : row->files)
        if (file.deletedAt.empty())
            paths.push_back(file.path);
    if (paths.empty()) {
        m_main->showMessage(this, "Events", "The files of this event are deleted already.");
        return 1;
    }
    if (FXMessageBox::question(this, MBOX_YES_NO, "Delete event",
                               "Delete the %d files of the event of %s at %s?\nThe event stays "
                               "in the record.",
                               static_cast<int>(paths.size()), row->camera.c_str(),
                               row->startLocal.substr(0, 19).c_str()) != MBOX_CLICKED_YES)
        return 1;
    std::string failures;
    for (const std::string& path : paths) {
        // A file that is already gone counts as deleted and is reported to the record like the
        // others. Any other error leaves the file unmarked, and the loop goes on with the next
        // path.
        if (unlink(path.c_str()) != 0 && errno != ENOENT) {
            const std::string line = path + " cannot be deleted: " + strerror(errno);
            WriteLog(line.c_str());
            failures += line + "\n";
            continue;
        }
        CEventRecord::FileDeleted(path.c_str());
        // Reloading below may come before the record is updated; this set makes the rows show the
        // deletion anyway.
        m_deletedHere.insert(path);
    }
    // Anchored at the page's first row, so the user stays on the same page.
    const EventRow first = m_page.rows.front();
    loadPage(CEventPages::From::AtOrOlder, &first);
    if (!failures.empty())
        m_main->showMessage(this, "Events", failures.c_str(), CMainWnd::MessageKind::Error);
    return 1;
}

long CEventsDlg::onListKey(FXObject*, FXSelector, void* ptr) {
    const FXEvent* event = static_cast<const FXEvent*>(ptr);
    // The handlers called here ignore their arguments, hence the nulls. Returning 0 for other keys
    // leaves them to the list, which moves the selection with the arrows.
    if (event->code == KEY_Return || event->code == KEY_KP_Enter)
        return onCmdPlay(nullptr, 0, nullptr);
    if ((event->state & CONTROLMASK) && (event->code == KEY_o || event->code == KEY_O))
        return onCmdOpenFolder(nullptr, 0, nullptr);
    if (event->code == KEY_Delete)
        return onCmdDelete(nullptr, 0, nullptr);
    return 0;
}

// FOX sends SEL_UPDATE to widgets when it is idle, so the buttons follow the selection without
// being told of each change.
long CEventsDlg::onUpdNeedsEvent(FXObject* sender, FXSelector, void*) {
    sender->handle(this, FXSEL(SEL_COMMAND, selected() ? ID_ENABLE : ID_DISABLE), nullptr);
    return 1;
}

long CEventsDlg::onUpdPaging(FXObject* sender, FXSelector sel, void*) {
    // One handler serves both buttons; the id in the selector tells which side to ask about.
    const bool beyond = FXSELID(sel) == ID_NEWER ? m_page.hasNewer : m_page.hasOlder;
    sender->handle(this, FXSEL(SEL_COMMAND, beyond ? ID_ENABLE : ID_DISABLE), nullptr);
    return 1;
}
