// The main window's menubar, toolbar and status bar, and the icons they show.
#include <fxkeys.h>

#include "CCapView.h"
#include "CMainWnd.h"
#include "CSettingTab.h"
#include "settings/SettingsSchema.h"

using namespace FX;

namespace {

constexpr FXuint kBarOptions = LAYOUT_SIDE_TOP | LAYOUT_FILL_X | FRAME_RAISED;
constexpr FXuint kToolButtonOptions =
    BUTTON_TOOLBAR | ICON_ABOVE_TEXT | FRAME_RAISED | LAYOUT_TOP | LAYOUT_LEFT;

} // namespace

// The buttons that act on a maximized camera window, in the menubar.
void CMainWnd::buildMdiButtons() {
    // The four buttons sit in m_menuBar and send their commands to m_mdiClient, so the bar, the
    // client and m_mdiMenu must exist before this runs.
    new FXMDIWindowButton(m_menuBar, m_mdiMenu, m_mdiClient, FXMDIClient::ID_MDI_MENUWINDOW,
                          LAYOUT_LEFT);
    // Children laid out from the right are placed in the order they are made: close comes
    // outermost, then restore, then minimize. Swapping these statements swaps the buttons on
    // screen.
    new FXMDIDeleteButton(m_menuBar, m_mdiClient, FXMDIClient::ID_MDI_MENUCLOSE,
                          FRAME_RAISED | LAYOUT_RIGHT);
    new FXMDIRestoreButton(m_menuBar, m_mdiClient, FXMDIClient::ID_MDI_MENURESTORE,
                           FRAME_RAISED | LAYOUT_RIGHT);
    new FXMDIMinimizeButton(m_menuBar, m_mdiClient, FXMDIClient::ID_MDI_MENUMINIMIZE,
                            FRAME_RAISED | LAYOUT_RIGHT);
}

// The shell is the window that holds the bar while it is torn off. The bar has no titles yet:
// buildMenus hangs them on m_menuBar and so has to run later.
void CMainWnd::buildMenuBar() {
    FXToolBarShell* shell = new FXToolBarShell(this, FRAME_RAISED);
    m_menuBar = new FXMenuBar(this, shell, kBarOptions, 0, 0, 0, 0, 3, 3, 2, 2, 4, 4);
    new FXToolBarGrip(m_menuBar, m_menuBar, FXMenuBar::ID_TOOLBARGRIP, TOOLBARGRIP_SINGLE);
}

// Needs m_icons ready, and must run before buildMenus, whose "Toolbar" entry takes m_toolBar as
// its target.
void CMainWnd::buildToolBar() {
    FXToolBarShell* shell = new FXToolBarShell(this, FRAME_RAISED);
    m_toolBar =
        new FXToolBar(this, shell, kBarOptions | PACK_UNIFORM_WIDTH, 0, 0, 0, 0, 3, 3, 2, 2, 4, 4);
    new FXToolBarGrip(m_toolBar, m_toolBar, FXToolBar::ID_TOOLBARGRIP, TOOLBARGRIP_SINGLE);
    // In text, tabs part the label, the tip and the status bar's help. The leading tab leaves the
    // label empty, so a button shows its icon only.
    struct Tool {
        const char* text;
        IconId icon;
        FXSelector id;
    };
    const Tool tools[] = {
        {"\tNew camera\tAdd new camera window.", ICON_TOOL_NEW_CAMERA, ID_NEW_CAMERA},
        {"\tStart/stop recording\tCurrent camera start/stop recording.", ICON_TOOL_RECORD,
         ID_RECORD},
        {"\tSnapshot\tTake a picture from current camera.", ICON_TOOL_SNAPSHOT, ID_SNAPSHOT},
        {"\tPlayback\tPlayback AVI file.", ICON_TOOL_PLAYBACK, ID_PLAY},
        {"\tStop sound\tStop alarm sound.", ICON_TOOL_STOP_SOUND, ID_SOUND_PROGRAM},
        {"\tEvents\tBrowse the motion events.", ICON_TOOL_EVENTS, ID_EVENTS},
    };
    for (const Tool& tool : tools) {
        FXButton* button = new FXButton(m_toolBar, tool.text, m_icons.get(tool.icon), this, tool.id,
                                        kToolButtonOptions, 0, 0, 0, 0, 2, 2, 2, 2);
        // Two buttons are kept for later use. ID_SOUND_PROGRAM is also sent by widgets of the
        // control panel, and onCmdSoundProgram knows the toolbar's button by comparing the sender
        // with m_stopSoundButton.
        if (tool.id == ID_RECORD)
            m_recordButton = button;
        else if (tool.id == ID_SOUND_PROGRAM)
            m_stopSoundButton = button;
    }
}

// Targets are handed over as plain pointers when an entry is made, so the menu bar, the toolbar,
// m_panel and m_mdiClient must all be there first. A menu pane is not a child of the window that
// owns it and does not go with it, hence the pointers in m_panes.
void CMainWnd::buildMenus() {
    FXMenuPane* file = m_panes[0] = new FXMenuPane(this);
    new FXMenuTitle(m_menuBar, "&File", nullptr, file);
    new FXMenuCommand(file, "New Camera\t\tCreate new camera window.", m_icons.get(ICON_NEW_CAMERA),
                      this, ID_NEW_CAMERA);
    new FXMenuCommand(file,
                      "&Events...\t\tBrowse the motion events: when, which camera, what was sent.",
                      nullptr, this, ID_EVENTS);
    new FXMenuCommand(file, "&Network cameras...\t\tAdd, edit, remove and test network cameras.",
                      nullptr, this, ID_NETWORK_CAMERAS);
    new FXMenuCommand(file, "&Quit\t     Ctl-Q\tQuit system.", m_icons.get(ICON_QUIT), getApp(),
                      FXApp::ID_QUIT);
    // The key sends the quit command straight to the application instead of through the menu
    // entry.
    getAccelTable()->addAccel(MKUINT(KEY_q, CONTROLMASK), getApp(),
                              FXSEL(SEL_COMMAND, FXApp::ID_QUIT));

    FXMenuPane* view = m_panes[1] = new FXMenuPane(this);
    new FXMenuTitle(m_menuBar, "&View", nullptr, view);
    // The toolbar and the panel answer ID_TOGGLESHOWN themselves: they show or hide and also set
    // the entry's tick, so the main window keeps no state for it.
    new FXMenuCheck(view, "Toolbar", m_toolBar, FXWindow::ID_TOGGLESHOWN);
    new FXMenuCheck(view, "Control panel", m_panel, FXWindow::ID_TOGGLESHOWN);
    new FXMenuCheck(view,
                    "Keep picture proportions\t\tShow the cameras' pictures unstretched, with "
                    "black bars.",
                    this, ID_KEEP_PROPORTIONS);
    new FXMenuSeparator(view);
    // FOX reads the middle part of the text as the accelerator and installs it, so changing
    // "Ctl-R" changes the key as well as what the menu shows.
    new FXMenuCommand(view, "&Record\tCtl-R\tRecord toggle.", m_icons.get(ICON_RECORD), this,
                      ID_RECORD);
    new FXMenuCommand(view, "&Play\tCtl-P\tPlay file.", m_icons.get(ICON_PLAY), this, ID_PLAY);

    FXMenuPane* windows = m_panes[2] = new FXMenuPane(this);
    new FXMenuTitle(m_menuBar, "&Windows", nullptr, windows);
    new FXMenuCommand(windows, "Tile Horizontally\t\tTile windows horizontally.", nullptr,
                      m_mdiClient, FXMDIClient::ID_MDI_TILEHORIZONTAL);
    new FXMenuCommand(windows, "Tile Vertically\t\tTile windows vertically.", nullptr, m_mdiClient,
                      FXMDIClient::ID_MDI_TILEVERTICAL);
    new FXMenuCommand(windows, "Cascade\t\tCascade windows.", nullptr, m_mdiClient,
                      FXMDIClient::ID_MDI_CASCADE);
    new FXMenuCommand(windows, "Delete\t\tDelete current viewer window.", nullptr, m_mdiClient,
                      FXMDIClient::ID_MDI_CLOSE);

    FXMenuPane* help = m_panes[3] = new FXMenuPane(this);
    new FXMenuTitle(m_menuBar, "&Help", nullptr, help);
    new FXMenuCommand(help, "Help\t\tShow help.", nullptr, this, ID_HELP);
    new FXMenuCommand(help, "About\t\tAbout Ombrel.", nullptr, this, ID_ABOUT);
}

bool CMainWnd::keepsProportions() {
    return ReadInt(m_settings, Schema::KEEP_PROPORTIONS) != 0;
}

// Every camera window follows the choice at its next picture.
long CMainWnd::onCmdKeepProportions(FXObject*, FXSelector, void*) {
    // The new choice is the reverse of the stored one, so it must be read before the write: with 1
    // stored, keep becomes false and 0 is written.
    const bool keep = !keepsProportions();
    WriteInt(m_settings, Schema::KEEP_PROPORTIONS, keep ? 1 : 0);
    // The client's children need not all be camera windows; the cast passes over the others.
    for (FXWindow* child = m_mdiClient->getFirst(); child; child = child->getNext())
        if (CCapView* view = dynamic_cast<CCapView*>(child))
            view->setKeepProportions(keep);
    return 1;
}

// FOX asks this again and again while idle. Since the answer comes from the store, the tick is
// right however the setting was changed.
long CMainWnd::onUpdKeepProportions(FXObject* sender, FXSelector, void*) {
    sender->handle(this, FXSEL(SEL_COMMAND, keepsProportions() ? ID_CHECK : ID_UNCHECK), nullptr);
    return 1;
}

// The background is taken from the toolbar, which must have been built. For the first group the
// position passed lies near the bottom right corner, at 29, 29 for an icon of 32 by 32, so these
// icons must be at least 3 pixels wide and high. The second group passes 1, 1, near the top left.
void CMainWnd::recolourIcons() {
    const FXColor background = m_toolBar->getBackColor();
    for (IconId id :
         {ICON_TOOL_NEW_CAMERA, ICON_TOOL_RECORD, ICON_TOOL_SNAPSHOT, ICON_TOOL_PLAYBACK,
          ICON_TOOL_STOP_SOUND, ICON_TOOL_EVENTS, ICON_VIDEO, ICON_MOTION})
        recolourIcon(m_icons.get(id), background, m_icons.get(id)->getWidth() - 3,
                     m_icons.get(id)->getHeight() - 3);
    for (IconId id : {ICON_SOUND, ICON_NEW_CAMERA, ICON_PLAY, ICON_RECORD})
        recolourIcon(m_icons.get(id), background, 1, 1);
}

// Beside the help texts (and the newest notice from a worker thread): the
// active camera's frame rate and what records.
void CMainWnd::buildStatusBar() {
    FXStatusBar* bar =
        new FXStatusBar(this, LAYOUT_SIDE_BOTTOM | LAYOUT_FILL_X | STATUSBAR_WITH_DRAGCORNER, 0, 0,
                        0, 0, 3, 3, 2, 2, 4, 0);
    m_statusLine = bar->getStatusLine();
    // Made before the recording label, so it lies to the right of it.
    m_rateLabel = new FXLabel(bar, "", nullptr, LAYOUT_RIGHT | JUSTIFY_RIGHT | FRAME_SUNKEN);
    m_recordingLabel = new FXLabel(bar, "", nullptr, LAYOUT_RIGHT | JUSTIFY_RIGHT | FRAME_SUNKEN);
    // With a target the label asks the main window for its state at each update, under
    // ID_RECORDING_STATUS. The rate label has no target and changes only when its text is set.
    m_recordingLabel->setTarget(this);
    m_recordingLabel->setSelector(ID_RECORDING_STATUS);
    m_recordingLabel->setTextColor(FXRGB(192, 0, 0));
    m_statusLine = bar->getStatusLine();
}

// The normal text, so that it stays when a tip's help text has come and gone.
void CMainWnd::showStatus(const char* text) {
    m_statusLine->setNormalText(text);
    m_statusLine->setText(text);
}
