#include <fxkeys.h>

#include <string>
#include <vector>

#include "NetTestSupport.h"
#include "TestFolders.h"
#include "UiHarness.h"
#include "settings/CIniFile.h"
#include "settings/WebUsers.h"
#include "ui/CSettingTab.h"

using namespace FX;

namespace {

constexpr int kWebPage = 4;
constexpr const char* kStoredUser =
    "[WEB_USERS]\r\nanna=pbkdf2-sha256$210000$CRuIgNR1AE4gbKwdMV7wYg==$"
    "Q+NRdzMbr9sz/VJsFITbYxmdOcdLc94vG4GPiTj8dzo=\r\n";

// What the web page answers for an address: its HTTP status, 0 when nothing
// listens.
int StatusOf(int port, const char* path) {
    const std::string code = RunCommand(
        "curl -s -o /dev/null -m 5 -w '%{http_code}' http://127.0.0.1:" + std::to_string(port) +
        path);
    return code.empty() ? 0 : std::stoi(code);
}

} // namespace

// The web page's page of the control panel, driven through the event loop:
// clicks and keys as the operator gives them.
class WebPanelTest : public MainWindowTest {
  protected:
    const CSettingTab::Widgets& w() { return m_main->controlPanel()->widgets(); }
    CIniFile& store() { return m_main->settings(); }

    void showWebPage() {
        m_main->controlPanel()->setCurrent(kWebPage);
        RunFor(100);
    }
    static void type(FXTextField* field, const std::string& text) {
        field->setFocus();
        for (char c : text)
            SendKey(field->getShell(), static_cast<FXuchar>(c), std::string(1, c).c_str());
        RunPending();
    }
    // A value typed into a spinner, as its text field tells it.
    static void typePort(FXSpinner* spinner, int port) {
        spinner->setValue(port);
        spinner->getTarget()->handle(spinner, FXSEL(SEL_CHANGED, spinner->getSelector()),
                                     reinterpret_cast<void*>(static_cast<FXival>(port)));
    }
    void click(FXWindow* widget) {
        SendClick(widget);
        RunPending();
    }
    int storedPort() { return StoredInt(store(), "WEB", "PORT"); }
};

// Stored settings show as they are; the password field never shows one.
TEST_F(WebPanelTest, ShowsWhatIsStored) {
    const struct {
        const char* name;
        std::string settings;
        bool serve;
        int port;
        const char* cert;
        const char* users;
    } cases[] = {
        {"nothing stored", "", false, CSettingTab::kDefaultWebPort, "", "No user yet"},
        {"served", std::string("[WEB]\r\nPORT=8443\r\nCERT=/etc/ombrel/cert.pem\r\n") + kStoredUser,
         true, 8443, "/etc/ombrel/cert.pem", "Users: anna"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startProgram(0, c.settings.c_str());
        showWebPage();
        EXPECT_EQ(w().webServeCheck->getCheck(), c.serve);
        EXPECT_EQ(w().webPortSpinner->getValue(), c.port);
        EXPECT_STREQ(w().webCertField->getText().text(), c.cert);
        EXPECT_STREQ(w().webUsersLabel->getText().text(), c.users);
        EXPECT_TRUE(w().webPasswordField->getText().empty());
        EXPECT_TRUE(w().webPasswordField->getTextStyle() & TEXTFIELD_PASSWD);
        EXPECT_EQ(
            WindowsOutsideTheirParents(m_main->controlPanel()->childAtIndex(2 * kWebPage + 1)),
            std::vector<std::string>());
        endProgram();
    }
}

// The check serves the page on the spinner's port; off, PORT is 0 whatever
// the spinner shows. Typed texts are stored as they are typed.
TEST_F(WebPanelTest, StoresThePortAddressAndFiles) {
    startProgram(0);
    showWebPage();
    click(w().webServeCheck);
    EXPECT_EQ(storedPort(), CSettingTab::kDefaultWebPort);
    typePort(w().webPortSpinner, 8443);
    EXPECT_EQ(storedPort(), 8443);
    click(w().webServeCheck);
    EXPECT_EQ(storedPort(), 0);
    typePort(w().webPortSpinner, 9000);
    EXPECT_EQ(storedPort(), 0);
    click(w().webServeCheck);
    EXPECT_EQ(storedPort(), 9000);

    const struct {
        FXTextField* field;
        const char* key;
        const char* text;
    } fields[] = {
        {w().webBindField, "BIND", "127.0.0.1"},
        {w().webCertField, "CERT", "/etc/ombrel/cert.pem"},
        {w().webKeyField, "KEY", "/etc/ombrel/key.pem"},
    };
    for (const auto& f : fields) {
        SCOPED_TRACE(f.key);
        type(f.field, f.text);
        EXPECT_EQ(StoredString(store(), "WEB", f.key), f.text);
    }
}

// "Set user" stores a salted hash of the password, never the password, and
// empties the field; a name or password that is refused says why and
// stores nothing.
TEST_F(WebPanelTest, SetUserStoresOnlyAHash) {
    startProgram(0);
    showWebPage();
    const struct {
        const char* name;
        const char* password;
        bool stored;
    } cases[] = {
        {"anna", "correct horse", true},
        {"bob", "short", false},
        {"not a name!", "long enough password", false},
        {"anna", "another password", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.password);
        m_messages.clear();
        w().webUserField->setText("");
        type(w().webUserField, c.name);
        type(w().webPasswordField, c.password);
        click(w().webSetUserButton);
        EXPECT_TRUE(w().webPasswordField->getText().empty());
        CStr hash;
        EXPECT_EQ(ReadWebUserHash(store(), c.name, hash), c.stored);
        if (c.stored) {
            EXPECT_TRUE(VerifyWebPassword(c.password, hash.c_str()));
            EXPECT_TRUE(m_messages.empty());
            EXPECT_NE(LogText().find(std::string("Web user ") + c.name + " stored"),
                      std::string::npos);
        } else {
            ASSERT_EQ(m_messages.size(), 1u);
            EXPECT_EQ(m_messages[0].kind, CMainWnd::MessageKind::Error);
        }
        store().save(); // false when nothing changed since the last save
        const std::string file = readFile("ombrel.ini");
        EXPECT_EQ(file.find(c.password), std::string::npos);
    }
    EXPECT_STREQ(w().webUsersLabel->getText().text(), "Users: anna");
    EXPECT_EQ(LogText().find("correct horse"), std::string::npos);
}

// "Apply" starts the web page again with what is stored: served, then off.
TEST_F(WebPanelTest, ApplyServesThePageOrEndsIt) {
    const int port = FreePort();
    startProgram(0, "[WEB]\r\nBIND=127.0.0.1\r\n");
    showWebPage();
    EXPECT_EQ(StatusOf(port, "/login.html"), 0);
    typePort(w().webPortSpinner, port);
    click(w().webServeCheck);
    click(w().webApplyButton);
    EXPECT_EQ(StatusOf(port, "/login.html"), 200);
    click(w().webServeCheck);
    click(w().webApplyButton);
    EXPECT_EQ(StatusOf(port, "/login.html"), 0);
}
