#include <fxkeys.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "UiHarness.h"
#include "capture/CCameraEntry.h"
#include "settings/PasswordProtection.h"
#include "settings/SettingsSchema.h"
#include "ui/CCapView.h"
#include "ui/dialogs/CNetworkCameraEditDlg.h"
#include "ui/dialogs/CNetworkCamerasDlg.h"
#include "ui/dialogs/CProbeLabel.h"

using namespace FX;

namespace {

// Nothing listens on port 1 of the loopback: connections are refused at once.
constexpr const char* kDoorUrl = "rtsp://admin@127.0.0.1:1/door";
constexpr const char* kDoorPassword = "Door-pw-31";
constexpr const char* kYardUrl = "http://127.0.0.1:1/video.mjpg";

std::string SettingsWithTwoCameras() {
    CStr stored;
    EXPECT_TRUE(encodePassword(CStr(kDoorPassword), stored));
    return std::string("[NETWORK_CAMERAS]\r\nDoor=") + kDoorUrl + "\r\nYard=" + kYardUrl +
           "\r\n[NETWORK_CAMERA_PASSWORDS]\r\nDoor=" + stored.c_str() + "\r\n";
}

FXLabel* FindLabel(FXWindow* root, const char* text) {
    for (FXWindow* w = root->getFirst(); w; w = w->getNext()) {
        FXLabel* label = dynamic_cast<FXLabel*>(w);
        if (label && label->getText() == text)
            return label;
        if (FXLabel* found = FindLabel(w, text))
            return found;
    }
    return nullptr;
}

// Types text into field as the keyboard would, through the dialog.
void Type(FXDialogBox* dialog, FXTextField* field, const std::string& text) {
    field->setFocus();
    field->setText("");
    for (char c : text) {
        const char one[2] = {c, '\0'};
        SendKey(dialog, static_cast<FXuint>(static_cast<unsigned char>(c)), one);
    }
}

std::string RowText(FXIconList* list, int row) {
    return list->getItemText(row).text();
}

std::string Decoded(const std::string& stored) {
    CStr plain;
    return decodePassword(CStr(stored.c_str()), plain) ? plain.c_str() : "<unreadable>";
}

class NetworkCamerasDlgTest : public MainWindowTest {
  protected:
    // The device list's names after the V4L2 nodes of this machine.
    std::vector<std::string> listedCameras() {
        std::vector<std::string> names;
        CLockedList& devices = m_main->devices();
        for (int i = 0; i < devices.count(); ++i)
            names.push_back(static_cast<CCameraEntry*>(devices.at(i))->name.c_str());
        const size_t v4l2 = names.size() - m_main->networkCameras().cameras().size() - 1;
        return std::vector<std::string>(names.begin() + static_cast<long>(v4l2), names.end());
    }
    // Opens the dialog from its menu entry and runs act while it is shown.
    void openDialog(std::function<void(CNetworkCamerasDlg*)> act) {
        WhenShown<CNetworkCamerasDlg>(std::move(act));
        FXMenuCommand* entry = menuEntry(0, "&Network cameras...");
        ASSERT_NE(entry, nullptr);
        click(entry->getTarget(), entry->getSelector(), entry);
    }
    static void select(CNetworkCamerasDlg* dialog, int row) {
        dialog->list()->setCurrentItem(row, TRUE);
        dialog->list()->selectItem(row, TRUE);
    }
    // Fills the editor that the click on button opens, then clicks OK.
    static void edit(FXButton* button, const char* name, const char* url, const char* password,
                     std::function<void(CNetworkCameraEditDlg*)> check = nullptr,
                     const char* smallUrl = "") {
        WhenShown<CNetworkCameraEditDlg>([=](CNetworkCameraEditDlg* editor) {
            Type(editor, editor->nameField(), name);
            Type(editor, editor->urlField(), url);
            Type(editor, editor->smallField(), smallUrl);
            Type(editor, editor->passwordField(), password);
            SendClick(editor->okButton());
            if (check)
                check(editor);
            if (editor->shown())
                SendClick(editor->cancelButton());
        });
        SendClick(button);
    }
};

} // namespace

TEST_F(NetworkCamerasDlgTest, StoredCamerasAreListedBetweenV4l2AndTestCameras) {
    startProgram(1, SettingsWithTwoCameras().c_str());
    EXPECT_EQ(listedCameras(),
              (std::vector<std::string>{"Door   NO.1", "Yard   NO.1", "Test camera   NO.1"}));
    openDialog([](CNetworkCamerasDlg* dialog) {
        EXPECT_EQ(std::string(dialog->getTitle().text()), "Network cameras");
        FXIconList* list = dialog->list();
        ASSERT_EQ(list->getNumItems(), 2);
        EXPECT_EQ(RowText(list, 0), std::string("Door\t") + kDoorUrl);
        EXPECT_EQ(RowText(list, 1), std::string("Yard\t") + kYardUrl);
        EXPECT_TRUE(list->isItemSelected(0));
        // The buttons stand in a column right of the list, Close below it.
        const FXPoint listAt = PositionIn(list, dialog);
        FXButton* column[] = {dialog->addButton(), dialog->editButton(), dialog->removeButton(),
                              dialog->testButton()};
        int lastY = -1;
        for (FXButton* button : column) {
            const FXPoint at = PositionIn(button, dialog);
            EXPECT_GE(at.x, listAt.x + list->getWidth()) << button->getText().text();
            EXPECT_GT(at.y, lastY) << button->getText().text();
            lastY = at.y;
        }
        const FXPoint closeAt = PositionIn(dialog->closeButton(), dialog);
        EXPECT_GT(closeAt.y, listAt.y + list->getHeight());
        EXPECT_GT(closeAt.x, dialog->getWidth() / 2);
        SendClick(dialog->closeButton());
    });
}

// A new camera typed with its password inside the address is stored without
// it, the password only protected; the device list takes the camera at once.
TEST_F(NetworkCamerasDlgTest, AddedCameraIsStoredWithoutClearPassword) {
    startProgram(1, SettingsWithTwoCameras().c_str());
    openDialog([this](CNetworkCamerasDlg* dialog) {
        edit(dialog->addButton(), "Gate", "rtsp://viewer:Gate-pw-77@127.0.0.1:1/gate", "",
             [](CNetworkCameraEditDlg* editor) {
                 EXPECT_EQ(std::string(editor->getTitle().text()), "Add network camera");
                 EXPECT_TRUE(editor->passwordField()->getTextStyle() & TEXTFIELD_PASSWD);
                 EXPECT_FALSE(editor->shown());
             });
        EXPECT_TRUE(m_messages.empty());
        ASSERT_EQ(dialog->list()->getNumItems(), 3);
        EXPECT_EQ(RowText(dialog->list(), 2), "Gate\trtsp://viewer@127.0.0.1:1/gate");
        EXPECT_TRUE(dialog->list()->isItemSelected(2));
        SendClick(dialog->closeButton());
    });
    CIniFile& store = m_main->settings();
    EXPECT_EQ(StoredString(store, SECTION_NETWORK_CAMERAS, "Gate"),
              "rtsp://viewer@127.0.0.1:1/gate");
    EXPECT_EQ(Decoded(StoredString(store, SECTION_NETWORK_CAMERA_PASSWORDS, "Gate")), "Gate-pw-77");
    EXPECT_EQ(listedCameras(), (std::vector<std::string>{"Door   NO.1", "Yard   NO.1",
                                                         "Gate   NO.1", "Test camera   NO.1"}));
    ASSERT_TRUE(store.save());
    const std::string file = readFile("ombrel.ini");
    EXPECT_EQ(file.find("Gate-pw-77"), std::string::npos) << file;
    EXPECT_EQ(file.find(kDoorPassword), std::string::npos) << file;
    EXPECT_EQ(readFile("log.txt").find("Gate-pw-77"), std::string::npos);
}

// The small stream typed with the camera's password inside is stored beside
// the address without it; the editor shows it again.
TEST_F(NetworkCamerasDlgTest, SmallStreamIsStoredBesideTheAddress) {
    startProgram(0, SettingsWithTwoCameras().c_str());
    openDialog([](CNetworkCamerasDlg* dialog) {
        edit(
            dialog->addButton(), "Gate", "rtsp://viewer@127.0.0.1:1/gate", "",
            [](CNetworkCameraEditDlg* editor) { EXPECT_FALSE(editor->shown()); },
            "rtsp://viewer:Gate-pw-77@127.0.0.1:1/sub");
        ASSERT_EQ(dialog->list()->getNumItems(), 3);
        WhenShown<CNetworkCameraEditDlg>([](CNetworkCameraEditDlg* editor) {
            EXPECT_EQ(std::string(editor->smallField()->getText().text()),
                      "rtsp://viewer@127.0.0.1:1/sub");
            EXPECT_EQ(std::string(editor->passwordField()->getText().text()), "Gate-pw-77");
            SendClick(editor->cancelButton());
        });
        SendClick(dialog->editButton());
        SendClick(dialog->closeButton());
    });
    CIniFile& store = m_main->settings();
    EXPECT_EQ(StoredString(store, SECTION_NETWORK_CAMERA_SMALL_STREAMS, "Gate"),
              "rtsp://viewer@127.0.0.1:1/sub");
    EXPECT_EQ(Decoded(StoredString(store, SECTION_NETWORK_CAMERA_PASSWORDS, "Gate")), "Gate-pw-77");
    ASSERT_TRUE(store.save());
    EXPECT_EQ(readFile("ombrel.ini").find("Gate-pw-77"), std::string::npos);
}

// A camera with a small stream that does not answer: the status bar names
// which of its streams are lost.
TEST_F(NetworkCamerasDlgTest, StatusBarNamesTheLostStreamsOfACameraWithTwo) {
    startProgram(0, (SettingsWithTwoCameras() +
                     "[NETWORK_CAMERA_SMALL_STREAMS]\r\nDoor=rtsp://admin@127.0.0.1:1/sub\r\n")
                        .c_str());
    command(CMainWnd::ID_NEW_CAMERA);
    ASSERT_EQ(cameraWindows().size(), 1u);
    FXLabel* status = m_main->recordingLabel();
    EXPECT_TRUE(RunUntil(
        [&] {
            return status->getText() == "1 camera reconnecting, Door: main and small streams lost";
        },
        10000))
        << status->getText().text();
}

// The editor stays open with a message for what cannot be stored, and
// nothing is stored.
TEST_F(NetworkCamerasDlgTest, RefusedEntriesKeepTheEditorOpen) {
    struct Case {
        const char* name;
        const char* url;
        const char* password;
        const char* messagePart;
    };
    const Case cases[] = {
        {"", "rtsp://127.0.0.1:1/x", "", "needs a name"},
        {"Door", "rtsp://127.0.0.1:1/x", "", "exists already"},
        {"a=b", "rtsp://127.0.0.1:1/x", "", "cannot be used"},
        {"back/yard", "rtsp://127.0.0.1:1/x", "", "cannot be used"},
        {"Gate", "", "", "needs an address"},
        {"Gate", "rtsp://127.0.0.1:1/x", "pw", "names no user"},
    };
    startProgram(0, SettingsWithTwoCameras().c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.url);
        m_messages.clear();
        openDialog([&](CNetworkCamerasDlg* dialog) {
            edit(dialog->addButton(), c.name, c.url, c.password,
                 [](CNetworkCameraEditDlg* editor) { EXPECT_TRUE(editor->shown()); });
            EXPECT_EQ(dialog->list()->getNumItems(), 2);
            SendClick(dialog->closeButton());
        });
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_EQ(m_messages[0].caption, "Network camera");
        EXPECT_EQ(m_messages[0].kind, CMainWnd::MessageKind::Error);
        EXPECT_NE(m_messages[0].text.find(c.messagePart), std::string::npos) << m_messages[0].text;
        EXPECT_EQ(m_main->settings().keys(SECTION_NETWORK_CAMERAS).size(), 2u);
    }
}

// Labels stand left of their fields on the same row; the fields show the
// stored camera, the password hidden.
TEST_F(NetworkCamerasDlgTest, EditorShowsTheCameraWithLabelsBesideFields) {
    startProgram(0, SettingsWithTwoCameras().c_str());
    openDialog([](CNetworkCamerasDlg* dialog) {
        WhenShown<CNetworkCameraEditDlg>([](CNetworkCameraEditDlg* editor) {
            EXPECT_EQ(std::string(editor->getTitle().text()), "Edit network camera");
            EXPECT_EQ(std::string(editor->nameField()->getText().text()), "Door");
            EXPECT_EQ(std::string(editor->urlField()->getText().text()), kDoorUrl);
            EXPECT_EQ(std::string(editor->passwordField()->getText().text()), kDoorPassword);
            const std::pair<const char*, FXTextField*> rows[] = {
                {"Name:", editor->nameField()},
                {"Address:", editor->urlField()},
                {"Small stream (optional):", editor->smallField()},
                {"Password:", editor->passwordField()},
            };
            int lastY = -1;
            for (const auto& row : rows) {
                FXLabel* label = FindLabel(editor, row.first);
                ASSERT_NE(label, nullptr) << row.first;
                const FXPoint labelAt = PositionIn(label, editor);
                const FXPoint fieldAt = PositionIn(row.second, editor);
                EXPECT_LE(labelAt.x + label->getWidth(), fieldAt.x) << row.first;
                EXPECT_NEAR(labelAt.y + label->getHeight() / 2,
                            fieldAt.y + row.second->getHeight() / 2, 2)
                    << row.first;
                EXPECT_GT(fieldAt.y, lastY) << row.first;
                lastY = fieldAt.y;
            }
            EXPECT_GT(PositionIn(editor->okButton(), editor).y, lastY);
            SendClick(editor->cancelButton());
        });
        SendClick(dialog->editButton());
        SendClick(dialog->closeButton());
    });
}

// Renaming and removing change the store and the device list. A stored
// camera that does not answer still gets its window: it is watched until it
// does, or until the camera is removed, which closes the window.
TEST_F(NetworkCamerasDlgTest, EditAndRemoveUpdateTheDeviceList) {
    startProgram(1, SettingsWithTwoCameras().c_str());
    command(CMainWnd::ID_NEW_CAMERA);
    ASSERT_EQ(cameraWindows().size(), 1u);
    CCapView* door = cameraWindows()[0];
    ASSERT_STREQ(door->entry()->name.c_str(), "Door   NO.1");
    EXPECT_TRUE(RunUntil(
        [&] { return std::string(door->getTitle().text()) == "Door   NO.1, reconnecting..."; },
        5000))
        << door->getTitle().text();
    CIniFile& store = m_main->settings();
    store.setInt("Yard   NO.1", Schema::MOTION_THRESHOLD.key, 33);
    openDialog([](CNetworkCamerasDlg* dialog) {
        select(dialog, 1);
        edit(dialog->editButton(), "Yard 2", kYardUrl, "");
        edit(dialog->editButton(), "Back yard", kYardUrl, "");
        ASSERT_EQ(dialog->list()->getNumItems(), 2);
        EXPECT_EQ(RowText(dialog->list(), 1), std::string("Back yard\t") + kYardUrl);
        select(dialog, 0);
        // Asked first: No keeps the camera, Yes removes it.
        for (FXSelector answer : {FXMessageBox::ID_CLICKED_NO, FXMessageBox::ID_CLICKED_YES}) {
            bool asked = false;
            WhenShown<FXMessageBox>([&](FXMessageBox* question) {
                asked = true;
                EXPECT_EQ(std::string(question->getTitle().text()), "Remove network camera");
                question->handle(question, FXSEL(SEL_COMMAND, answer), nullptr);
            });
            SendClick(dialog->removeButton());
            EXPECT_TRUE(asked);
            if (answer == FXMessageBox::ID_CLICKED_NO) {
                ASSERT_EQ(dialog->list()->getNumItems(), 2);
            }
        }
        ASSERT_EQ(dialog->list()->getNumItems(), 1);
        EXPECT_TRUE(dialog->list()->isItemSelected(0));
        SendClick(dialog->closeButton());
    });
    const std::vector<CStr> keys = store.keys(SECTION_NETWORK_CAMERAS);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_STREQ(keys[0].c_str(), "Back yard");
    EXPECT_TRUE(store.keys(SECTION_NETWORK_CAMERA_PASSWORDS).empty());
    // The renamed camera keeps its own settings.
    int threshold = 0;
    EXPECT_TRUE(store.getInt("Back yard   NO.1", Schema::MOTION_THRESHOLD.key, 0, threshold));
    EXPECT_EQ(threshold, 33);
    EXPECT_EQ(store.entryCount("Yard   NO.1"), -1);
    EXPECT_EQ(listedCameras(),
              (std::vector<std::string>{"Back yard   NO.1", "Test camera   NO.1"}));
    // The removed camera's window closed with it, rather than reconnecting
    // for ever; the others are offered in order, once.
    EXPECT_TRUE(cameraWindows().empty());
    std::vector<std::string> opened;
    for (int i = 0; i < 2; ++i) {
        command(CMainWnd::ID_NEW_CAMERA);
        for (CCapView* view : cameraWindows())
            if (opened.size() < static_cast<size_t>(i) + 1 &&
                std::find(opened.begin(), opened.end(), view->entry()->name.c_str()) ==
                    opened.end())
                opened.push_back(view->entry()->name.c_str());
    }
    EXPECT_EQ(opened, (std::vector<std::string>{"Back yard   NO.1", "Test camera   NO.1"}));
    command(CMainWnd::ID_NEW_CAMERA);
    EXPECT_EQ(cameraWindows().size(), 2u);
}

// The test runs beside the event loop and ends with a clear answer; a
// camera on a port nobody listens on does not connect.
TEST_F(NetworkCamerasDlgTest, TestButtonsAnswerWithoutBlocking) {
    startProgram(0, SettingsWithTwoCameras().c_str());
    openDialog([](CNetworkCamerasDlg* dialog) {
        SendClick(dialog->testButton());
        CProbeLabel* result = dialog->resultLabel();
        EXPECT_TRUE(RunUntil([&] { return result->getText() != "Testing..."; }, 15000));
        EXPECT_FALSE(result->running());
        EXPECT_EQ(std::string(result->getText().text()).substr(0, 22), "Not connected: refused")
            << result->getText().text();
        WhenShown<CNetworkCameraEditDlg>([](CNetworkCameraEditDlg* editor) {
            editor->layout();
            const int okY = PositionIn(editor->okButton(), editor).y;
            SendClick(editor->testButton());
            EXPECT_EQ(std::string(editor->resultLabel()->getText().text()),
                      "Not tested: the address is empty.");
            // The result line takes room of its own: the buttons stay whole,
            // where they were.
            editor->layout();
            for (FXWindow* button :
                 std::vector<FXWindow*>{editor->okButton(), editor->cancelButton()}) {
                const FXPoint at = PositionIn(button, editor);
                EXPECT_LE(at.y + button->getHeight(), editor->getHeight());
                EXPECT_EQ(okY, at.y);
            }
            // A long answer wraps within the dialog, which keeps its size.
            const int width = editor->getWidth(), height = editor->getHeight();
            const std::string longText(40, 'x');
            editor->resultLabel()->showText(
                ("Not connected: " + longText + " " + longText + " " + longText + " " + longText)
                    .c_str());
            RunFor(100);
            EXPECT_EQ(width, editor->getWidth());
            EXPECT_EQ(height, editor->getHeight());
            EXPECT_LE(editor->resultLabel()->getDefaultWidth(), editor->resultLabel()->getWidth());
            SendClick(editor->cancelButton());
        });
        SendClick(dialog->addButton());
        SendClick(dialog->closeButton());
    });
    EXPECT_EQ(readFile("log.txt").find(kDoorPassword), std::string::npos);
}
