#pragma once

#include <fx.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "events/CEventPages.h"

class CMainWnd;
class CDayStrip;
class CThumbnailCache;
class FXDtp;

// The record of motion events, browsed: a page of events newest first
// (camera, start, length, largest change, first picture, delivery, files),
// filtered by camera and day, with the day's strip; an event's clip or
// first picture and its folder open with the desktop's viewer, and its
// files can be deleted. Pages are read from the database as they are
// shown, so the window costs the same with a hundred thousand events.
// One window per program, not modal; closing hides it.
class CEventsDlg : public FX::FXDialogBox {
    FXDECLARE(CEventsDlg)

  public:
    enum {
        ID_LIST = FX::FXDialogBox::ID_LAST,
        ID_CAMERA,
        ID_ONE_DAY,
        ID_DAY,
        ID_NEWER,
        ID_OLDER,
        ID_PLAY,
        ID_OPEN_FOLDER,
        ID_DELETE,
        ID_THUMBNAILS,
        ID_REFRESH,
        ID_LAST
    };
    static constexpr FX::FXuint kThumbnailTurn_ms = 15;
    static constexpr FX::FXuint kThumbnailLook_ms = 250;
    // How often the newest page is read again while it is shown.
    static constexpr FX::FXuint kRefresh_ms = 2000;

    CEventsDlg(CMainWnd* main, std::string databasePath);
    ~CEventsDlg() override;
    void create() override;
    void hide() override;
    // Shows the window with the newest events of its filter.
    void showNewest();

    FX::FXIconList* list() const { return m_list; }
    FX::FXListBox* cameraBox() const { return m_camera; }
    FX::FXCheckButton* oneDayCheck() const { return m_oneDay; }
    FXDtp* dayPicker() const { return m_day; }
    CDayStrip* dayStrip() const { return m_strip; }
    FX::FXLabel* pageLabel() const { return m_pageLabel; }
    FX::FXButton* newerButton() const { return m_newer; }
    FX::FXButton* olderButton() const { return m_older; }
    FX::FXButton* playButton() const { return m_play; }
    FX::FXButton* folderButton() const { return m_folder; }
    FX::FXButton* deleteButton() const { return m_delete; }
    FX::FXButton* closeButton() const { return m_close; }
    // The events of the page shown, in the list's order.
    const std::vector<EventRow>& rows() const { return m_page.rows; }
    // Rows whose small picture is made.
    size_t thumbnailsMade() const;

    long onCmdFilter(FX::FXObject*, FX::FXSelector, void*);
    long onCmdNewer(FX::FXObject*, FX::FXSelector, void*);
    long onCmdOlder(FX::FXObject*, FX::FXSelector, void*);
    long onCmdPlay(FX::FXObject*, FX::FXSelector, void*);
    long onCmdOpenFolder(FX::FXObject*, FX::FXSelector, void*);
    long onCmdDelete(FX::FXObject*, FX::FXSelector, void*);
    long onListKey(FX::FXObject*, FX::FXSelector, void*);
    long onUpdPaging(FX::FXObject*, FX::FXSelector, void*);
    long onUpdNeedsEvent(FX::FXObject*, FX::FXSelector, void*);
    long onTimeoutThumbnails(FX::FXObject*, FX::FXSelector, void*);
    long onTimeoutRefresh(FX::FXObject*, FX::FXSelector, void*);

  protected:
    CEventsDlg() = default;

  private:
    void buildFilters(FX::FXComposite* parent);
    void buildButtons(FX::FXComposite* parent);
    EventPageQuery query() const;
    std::string dayShown() const;
    // onlyIfChanged: the list stays as it is when the page reads the same.
    void loadPage(CEventPages::From from, const EventRow* anchor, bool onlyIfChanged = false);
    void fillList(int64_t selectId);
    void fillCameras();
    void fillStrip();
    void markDeletedHere(EventRow& row) const;
    const EventRow* selected() const;
    bool makeVisibleThumbnail();
    void openFile(const std::string& path);

    CMainWnd* m_main = nullptr;
    std::unique_ptr<CEventPages> m_pages;
    std::unique_ptr<CThumbnailCache> m_thumbnails;
    EventPage m_page;
    int64_t m_firstShown = 0;            // the page's place among its filter's events
    std::vector<bool> m_thumbnailMade;   // per row of the page
    std::set<std::string> m_deletedHere; // until the record's writer has marked them
    FX::FXIconList* m_list = nullptr;
    FX::FXListBox* m_camera = nullptr;
    FX::FXCheckButton* m_oneDay = nullptr;
    FXDtp* m_day = nullptr;
    CDayStrip* m_strip = nullptr;
    FX::FXLabel* m_pageLabel = nullptr;
    FX::FXButton* m_newer = nullptr;
    FX::FXButton* m_older = nullptr;
    FX::FXButton* m_play = nullptr;
    FX::FXButton* m_folder = nullptr;
    FX::FXButton* m_delete = nullptr;
    FX::FXButton* m_close = nullptr;
};
