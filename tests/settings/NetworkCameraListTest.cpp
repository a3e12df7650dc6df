#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "TestData.h"
#include "TestLog.h"
#include "settings/CIniFile.h"
#include "settings/CKeySettings.h"
#include "settings/CNetworkCameraList.h"
#include "settings/MailPassword.h"
#include "settings/PasswordProtection.h"
#include "settings/SettingsSchema.h"

namespace {

std::string Stored(CIniFile& ini, const char* section, const char* key) {
    CStr value;
    return ini.getString(section, key, "", value) ? value.c_str() : "<none>";
}

NetworkCameraConfig Camera(const char* name, const char* url, const char* password = "") {
    return NetworkCameraConfig::fromTyped(name, url, password);
}

// Makes the key settings unusable while it lives.
class BrokenKeys {
  public:
    BrokenKeys() : m_saved(CKeySettings::current()) {
        CKeySettings broken;
        EXPECT_FALSE(broken.load(SETTINGS_TEST_DATA "/malformed.key"));
        CKeySettings::setCurrent(broken);
    }
    ~BrokenKeys() { CKeySettings::setCurrent(m_saved); }

  private:
    CKeySettings m_saved;
};

} // namespace

TEST(NetworkCameraConfig, TypedPasswordIsTakenOutOfTheAddress) {
    struct Case {
        const char* url;
        const char* typedPassword;
        const char* storedUrl;
        const char* password;
        const char* connectUrl;
    };
    const Case cases[] = {
        {"rtsp://admin:s%40cret@10.0.0.5/live", "", "rtsp://admin@10.0.0.5/live", "s@cret",
         "rtsp://admin:s%40cret@10.0.0.5/live"},
        {"rtsp://admin:old@h/x", "new", "rtsp://admin@h/x", "new", "rtsp://admin:new@h/x"},
        {"  http://cam/mjpg  ", "", "http://cam/mjpg", "", "http://cam/mjpg"},
        {"/srv/demo.mp4", "", "/srv/demo.mp4", "", "/srv/demo.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const NetworkCameraConfig camera = Camera(" Door ", c.url, c.typedPassword);
        EXPECT_STREQ(camera.name.c_str(), "Door");
        EXPECT_STREQ(camera.url.c_str(), c.storedUrl);
        EXPECT_STREQ(camera.password.c_str(), c.password);
        CStr full;
        ASSERT_TRUE(camera.connectUrl(full));
        EXPECT_STREQ(full.c_str(), c.connectUrl);
    }
}

TEST(CNetworkCameraList, NamesAndAddressesThatCannotBeStored) {
    struct Case {
        const char* name;
        const char* url;
        const char* password;
        const char* reasonPart; // null: accepted
    };
    const Case cases[] = {
        {"Door", "rtsp://127.0.0.1:8554/door", "", nullptr},
        {"Yard cam: east", "http://user@127.0.0.1/mjpg", "pw", nullptr},
        {"", "rtsp://h/x", "", "needs a name"},
        {"   ", "rtsp://h/x", "", "needs a name"},
        {"a=b", "rtsp://h/x", "", "cannot be used"},
        {"tab\there", "rtsp://h/x", "", "cannot be used"},
        {"new\nline", "rtsp://h/x", "", "cannot be used"},
        {"a#b", "rtsp://h/x", "", "cannot be used"},
        {"[x]", "rtsp://h/x", "", "cannot be used"},
        {"../up", "rtsp://h/x", "", "cannot be used"},
        {"Door", "", "", "needs an address"},
        {"Door", "rtsp://h/x#frag", "", nullptr},
        {"Door", "rtsp://h/x;a=1", "", nullptr},
        {"Door", "rtsp://h/x\t#a", "", "cannot be stored"},
        {"Door", "rtsp://h/x", "pw", "names no user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.url);
        CStr reason;
        const bool ok = CNetworkCameraList::checkCamera(Camera(c.name, c.url, c.password), reason);
        EXPECT_EQ(ok, c.reasonPart == nullptr) << reason.c_str();
        if (c.reasonPart) {
            EXPECT_NE(std::string(reason.c_str()).find(c.reasonPart), std::string::npos)
                << reason.c_str();
        }
    }
}

// The file holds addresses without passwords and the passwords only in the
// protected form; a second store reads the same cameras back.
TEST(CNetworkCameraList, StoredFileKeepsNoClearPassword) {
    TempDir dir;
    const std::string path = dir.file("ombrel.ini");
    const size_t mark = LogSize();
    {
        CIniFile ini;
        ini.load(path.c_str());
        CNetworkCameraList list;
        list.load(ini);
        CStr reason;
        ASSERT_TRUE(list.add(ini, Camera("Door", "rtsp://admin:Zq7-secret@127.0.0.1/door"), reason))
            << reason.c_str();
        ASSERT_TRUE(list.add(ini, Camera("Yard", "http://127.0.0.1:8080/mjpg"), reason));
        EXPECT_FALSE(list.add(ini, Camera("Door", "http://other/"), reason));
        EXPECT_NE(std::string(reason.c_str()).find("exists already"), std::string::npos);
        ASSERT_TRUE(ini.save());
    }
    const std::string file = ReadFileBytes(path);
    EXPECT_EQ(file.find("Zq7-secret"), std::string::npos) << file;
    EXPECT_NE(file.find("[NETWORK_CAMERAS]\r\nDoor=rtsp://admin@127.0.0.1/door\r\n"
                        "Yard=http://127.0.0.1:8080/mjpg\r\n"),
              std::string::npos)
        << file;
    CIniFile ini;
    ASSERT_TRUE(ini.load(path.c_str()));
    CStr plain;
    ASSERT_TRUE(
        decodePassword(CStr(Stored(ini, SECTION_NETWORK_CAMERA_PASSWORDS, "Door").c_str()), plain));
    EXPECT_STREQ(plain.c_str(), "Zq7-secret");
    EXPECT_EQ(Stored(ini, SECTION_NETWORK_CAMERA_PASSWORDS, "Yard"), "<none>");
    CNetworkCameraList again;
    again.load(ini);
    ASSERT_EQ(again.cameras().size(), 2u);
    EXPECT_STREQ(again.cameras()[0].password.c_str(), "Zq7-secret");
    EXPECT_STREQ(again.cameras()[1].name.c_str(), "Yard");
    EXPECT_FALSE(ini.isModified());
    EXPECT_EQ(LogSince(mark).find("Zq7-secret"), std::string::npos);
}

// Edits keep the list's order; the old name's entries go with a rename, and
// a removed camera takes its password with it.
TEST(CNetworkCameraList, ReplaceRenameRemove) {
    TempDir dir;
    CIniFile ini;
    ini.load(dir.file("ombrel.ini").c_str());
    CNetworkCameraList list;
    CStr reason;
    ASSERT_TRUE(list.add(ini, Camera("A", "rtsp://u@h/a", "pa"), reason));
    ASSERT_TRUE(list.add(ini, Camera("B", "rtsp://u@h/b", "pb"), reason));
    ASSERT_TRUE(list.add(ini, Camera("C", "rtsp://h/c"), reason));

    EXPECT_FALSE(list.rename(ini, "A", "B", reason));
    EXPECT_FALSE(list.rename(ini, "Z", "Y", reason));
    EXPECT_FALSE(list.rename(ini, "A", "bad=name", reason));
    ASSERT_TRUE(list.rename(ini, "A", "A2", reason)) << reason.c_str();
    ASSERT_TRUE(list.replace(ini, "B", Camera("B", "rtsp://v@h/b2"), reason)) << reason.c_str();
    EXPECT_TRUE(list.remove(ini, "C"));
    EXPECT_FALSE(list.remove(ini, "C"));

    const std::vector<CStr> keys = ini.keys(SECTION_NETWORK_CAMERAS);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_STREQ(keys[0].c_str(), "A2");
    EXPECT_STREQ(keys[1].c_str(), "B");
    EXPECT_EQ(Stored(ini, SECTION_NETWORK_CAMERAS, "B"), "rtsp://v@h/b2");
    EXPECT_NE(Stored(ini, SECTION_NETWORK_CAMERA_PASSWORDS, "A2"), "<none>");
    // B's password was emptied by the edit.
    const std::vector<CStr> passwords = ini.keys(SECTION_NETWORK_CAMERA_PASSWORDS);
    ASSERT_EQ(passwords.size(), 1u);
    EXPECT_STREQ(passwords[0].c_str(), "A2");
    CNetworkCameraList again;
    again.load(ini);
    ASSERT_NE(again.find("A2"), nullptr);
    EXPECT_STREQ(again.find("A2")->password.c_str(), "pa");
    EXPECT_EQ(again.find("A"), nullptr);
}

// A hand-written password in a stored address is moved into the protected
// section at load; unusable entries are left out and logged, not dropped
// from the file.
TEST(CNetworkCameraList, LoadMovesPasswordsAndSkipsBadEntries) {
    TempDir dir;
    const std::string path = dir.file("ombrel.ini");
    WriteFileBytes(path, "[NETWORK_CAMERAS]\r\n"
                         "Gate=rtsp://admin:Hand-Typed9@127.0.0.1/gate\r\n"
                         "bad/name=rtsp://h/x\r\n"
                         "Empty=\r\n");
    const size_t mark = LogSize();
    CIniFile ini;
    ASSERT_TRUE(ini.load(path.c_str()));
    CNetworkCameraList list;
    list.load(ini);
    ASSERT_EQ(list.cameras().size(), 1u);
    EXPECT_STREQ(list.cameras()[0].url.c_str(), "rtsp://admin@127.0.0.1/gate");
    EXPECT_STREQ(list.cameras()[0].password.c_str(), "Hand-Typed9");
    ASSERT_TRUE(ini.save());
    const std::string file = ReadFileBytes(path);
    EXPECT_EQ(file.find("Hand-Typed9"), std::string::npos) << file;
    EXPECT_NE(file.find("bad/name=rtsp://h/x"), std::string::npos) << file;
    const std::string log = LogSince(mark);
    EXPECT_EQ(log.find("Hand-Typed9"), std::string::npos) << log;
    EXPECT_NE(log.find("Network camera bad/name: left out"), std::string::npos) << log;
    EXPECT_NE(log.find("Network camera Empty: left out"), std::string::npos) << log;
}

// An address longer than any read buffer stays one camera, and cameras under
// a repeated section header are kept: a save writes every camera once.
TEST(CNetworkCameraList, LongAddressAndRepeatedSectionKeepEveryCamera) {
    TempDir dir;
    const std::string path = dir.file("ombrel.ini");
    const std::string longUrl = "rtsp://127.0.0.1/" + std::string(1500, 'a') + "?id=1";
    WriteFileBytes(path, "[NETWORK_CAMERAS]\r\nLong=" + longUrl +
                             "\r\n[GLOBAL]\r\nx=1\r\n[NETWORK_CAMERAS]\r\n"
                             "Late=rtsp://127.0.0.1/late;id=2#main\r\n");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        CIniFile ini;
        ASSERT_TRUE(ini.load(path.c_str()));
        CNetworkCameraList list;
        list.load(ini);
        ASSERT_EQ(list.cameras().size(), 2u);
        EXPECT_EQ(std::string(list.cameras()[0].url.c_str()), longUrl);
        EXPECT_STREQ(list.cameras()[1].url.c_str(), "rtsp://127.0.0.1/late;id=2#main");
        ini.setInt("GLOBAL", "x", round);
        ASSERT_TRUE(ini.save());
    }
    EXPECT_EQ(ReadFileBytes(path), "\r\n[NETWORK_CAMERAS]\r\nLong=" + longUrl +
                                       "\r\nLate=rtsp://127.0.0.1/late;id=2#main\r\n"
                                       "\r\n[GLOBAL]\r\nx=1\r\n");
}

namespace {

int fileMode(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

std::string decodedPassword(const std::string& file, const char* camera) {
    CIniFile ini;
    CStr plain;
    if (!ini.load(file.c_str()) ||
        !decodePassword(CStr(Stored(ini, SECTION_NETWORK_CAMERA_PASSWORDS, camera).c_str()), plain))
        return "<none>";
    return plain.c_str();
}

} // namespace

// The password moved out of an address at load must not stay in the clear
// in the backup the next save keeps of the old file.
TEST(CNetworkCameraList, BackupOfAFileWithAClearPasswordKeepsItProtected) {
    TempDir dir;
    const std::string path = dir.file("ombrel.ini");
    WriteFileBytes(path, "[NETWORK_CAMERAS]\r\n"
                         "Gate=rtsp://admin:Hand/Typed?9@127.0.0.1/gate\r\n"
                         "Yard=http://127.0.0.1/yard\r\n"
                         "[SERVER_ACCOUNT]\r\n"
                         "MAIL_AUTH_PASSWD=c2VjcmV0\r\n");
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    const size_t mark = LogSize();
    CIniFile ini;
    ASSERT_TRUE(ini.load(path.c_str()));
    CNetworkCameraList list;
    EXPECT_TRUE(ProtectMailPassword(ini)); // as the program does at start
    list.load(ini);
    ASSERT_TRUE(ini.save());
    for (const std::string& file : {path, path + ".bak"}) {
        SCOPED_TRACE(file);
        const std::string bytes = ReadFileBytes(file);
        EXPECT_EQ(bytes.find("Hand/Typed"), std::string::npos) << bytes;
        EXPECT_EQ(bytes.find("c2VjcmV0"), std::string::npos) << bytes;
        EXPECT_NE(bytes.find("Gate=rtsp://admin@127.0.0.1/gate\r\nYard=http://127.0.0.1/yard\r\n"),
                  std::string::npos)
            << bytes;
        EXPECT_EQ(decodedPassword(file, "Gate"), "Hand/Typed?9");
        EXPECT_EQ(fileMode(file), 0600);
    }
    const std::string log = LogSince(mark);
    EXPECT_EQ(log.find("Hand/Typed"), std::string::npos) << log;
    EXPECT_NE(log.find("ombrel.ini.bak: its passwords are now stored protected"), std::string::npos)
        << log;
}

// A backup left by an earlier run with a clear password is written again;
// one without is never replaced.
TEST(CNetworkCameraList, OlderBackupWithAClearPasswordIsWrittenAgain) {
    TempDir dir;
    const std::string path = dir.file("ombrel.ini");
    const std::string clean = "[NETWORK_CAMERAS]\nGate=rtsp://admin@127.0.0.1/gate\n";
    const struct {
        std::string backup;
        bool rewritten;
    } cases[] = {
        {clean, false},
        {"[NETWORK_CAMERAS]\nGate=rtsp://admin:old@pass@127.0.0.1/gate\n", true},
        {"[NETWORK_CAMERAS]\nGate=rtsp://admin:%6Fld%2F@127.0.0.1/gate\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.backup);
        WriteFileBytes(path, clean);
        WriteFileBytes(path + ".bak", c.backup);
        CIniFile ini;
        ASSERT_TRUE(ini.load(path.c_str()));
        CNetworkCameraList list;
        list.load(ini);
        const std::string bytes = ReadFileBytes(path + ".bak");
        if (!c.rewritten) {
            EXPECT_EQ(bytes, c.backup);
            continue;
        }
        EXPECT_EQ(bytes.find("old"), std::string::npos) << bytes;
        EXPECT_EQ(bytes.find("%6F"), std::string::npos) << bytes;
        EXPECT_NE(bytes.find("Gate=rtsp://admin@127.0.0.1/gate\r\n"), std::string::npos) << bytes;
        EXPECT_NE(decodedPassword(path + ".bak", "Gate").find("old"), std::string::npos);
    }
}

// Without usable keys no password is written at all, and a password stored
// earlier survives a rename even though it cannot be read now.
TEST(CNetworkCameraList, UnusableKeysStoreNoPassword) {
    TempDir dir;
    CIniFile ini;
    ini.load(dir.file("ombrel.ini").c_str());
    CNetworkCameraList list;
    CStr reason;
    ASSERT_TRUE(list.add(ini, Camera("Door", "rtsp://u@h/door", "pw-door"), reason));
    const std::string stored = Stored(ini, SECTION_NETWORK_CAMERA_PASSWORDS, "Door");
    BrokenKeys broken;
    CNetworkCameraList reloaded;
    reloaded.load(ini);
    ASSERT_EQ(reloaded.cameras().size(), 1u);
    EXPECT_FALSE(reloaded.add(ini, Camera("Yard", "rtsp://u@h/yard", "pw-yard"), reason));
    EXPECT_NE(std::string(reason.c_str()).find("cannot be stored protected"), std::string::npos);
    EXPECT_EQ(Stored(ini, SECTION_NETWORK_CAMERAS, "Yard"), "<none>");
    ASSERT_TRUE(reloaded.rename(ini, "Door", "Front door", reason)) << reason.c_str();
    EXPECT_EQ(Stored(ini, SECTION_NETWORK_CAMERA_PASSWORDS, "Front door"), stored);
}

TEST(NetworkCameraConfig, CameraOptionText) {
    struct Case {
        const char* text;
        const char* name; // null: refused
        const char* url;
        const char* password;
        const char* smallUrl = "";
    };
    const Case cases[] = {
        {"Door=rtsp://127.0.0.1:8554/door", "Door", "rtsp://127.0.0.1:8554/door", ""},
        {"Door=rtsp://u:p=1@h/x?a=b", "Door", "rtsp://u@h/x?a=b", "p=1"},
        {" Yard = /srv/demo.mp4", "Yard", "/srv/demo.mp4", ""},
        {"Door=rtsp://h/main,rtsp://h/sub", "Door", "rtsp://h/main", "", "rtsp://h/sub"},
        // Only a comma before a scheme splits: the others stay in the address.
        {"Door=http://h/v.cgi?res=1,2&x=3,rtsp+tcp://h/a,b", "Door", "http://h/v.cgi?res=1,2&x=3",
         "", "rtsp+tcp://h/a,b"},
        {"Door=/srv/a,b.mp4", "Door", "/srv/a,b.mp4", ""},
        {"Door=rtsp://u:pw@h/main,rtsp://u:pw@h/sub", "Door", "rtsp://u@h/main", "pw",
         "rtsp://u@h/sub"},
        {"Door=rtsp://u@h/main,rtsp://u:pw@h/sub", "Door", "rtsp://u@h/main", "pw",
         "rtsp://u@h/sub"},
        {"Door", nullptr, nullptr, nullptr},
        {"=rtsp://h/x", nullptr, nullptr, nullptr},
        {"Door=", nullptr, nullptr, nullptr},
        {"a/b=rtsp://h/x", nullptr, nullptr, nullptr},
        {"Door=rtsp://:pw@h/x", nullptr, nullptr, nullptr},
        {"Door=rtsp://u:pw@h/main,rtsp://h/sub", nullptr, nullptr, nullptr},
        {"Door=rtsp://u:pw@h/main,rtsp://u:other@h/sub", nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        NetworkCameraConfig camera;
        CStr reason;
        const bool ok = NetworkCameraConfig::fromOption(c.text, camera, reason);
        ASSERT_EQ(ok, c.name != nullptr) << reason.c_str();
        if (!ok) {
            EXPECT_NE(std::string(reason.c_str()).find("--camera"), std::string::npos);
            continue;
        }
        EXPECT_STREQ(camera.name.c_str(), c.name);
        EXPECT_STREQ(camera.url.c_str(), c.url);
        EXPECT_STREQ(camera.password.c_str(), c.password);
        EXPECT_STREQ(camera.smallUrl.c_str(), c.smallUrl);
    }
}

// The small stream is stored beside its address without its password,
// which is the camera's; the file says so line by line, and reads back.
TEST(CNetworkCameraList, SmallStreamIsStoredBesideItsAddress) {
    TempDir dir;
    const std::string path = dir.file("ombrel.ini");
    {
        CIniFile ini;
        ini.load(path.c_str());
        CNetworkCameraList list;
        list.load(ini);
        CStr reason;
        ASSERT_TRUE(
            list.add(ini,
                     NetworkCameraConfig::fromTyped("Door", "rtsp://admin@127.0.0.1/main", "",
                                                    "rtsp://admin:Sub-pw4@127.0.0.1/sub"),
                     reason))
            << reason.c_str();
        ASSERT_TRUE(list.add(ini, Camera("Yard", "http://127.0.0.1:8080/mjpg"), reason));
        ASSERT_TRUE(ini.save());
    }
    const std::string file = ReadFileBytes(path);
    EXPECT_EQ(file.find("Sub-pw4"), std::string::npos) << file;
    EXPECT_NE(file.find("[NETWORK_CAMERAS]\r\nDoor=rtsp://admin@127.0.0.1/main\r\n"
                        "Yard=http://127.0.0.1:8080/mjpg\r\n"),
              std::string::npos)
        << file;
    EXPECT_NE(file.find("[NETWORK_CAMERA_SMALL_STREAMS]\r\nDoor=rtsp://admin@127.0.0.1/sub\r\n"),
              std::string::npos)
        << file;
    CIniFile ini;
    ASSERT_TRUE(ini.load(path.c_str()));
    CNetworkCameraList again;
    again.load(ini);
    ASSERT_EQ(again.cameras().size(), 2u);
    const NetworkCameraConfig& door = again.cameras()[0];
    EXPECT_STREQ(door.smallUrl.c_str(), "rtsp://admin@127.0.0.1/sub");
    EXPECT_STREQ(door.password.c_str(), "Sub-pw4");
    CStr url;
    ASSERT_TRUE(door.connectSmallUrl(url));
    EXPECT_STREQ(url.c_str(), "rtsp://admin:Sub-pw4@127.0.0.1/sub");
    EXPECT_STREQ(again.cameras()[1].smallUrl.c_str(), "");
    ASSERT_TRUE(again.cameras()[1].connectSmallUrl(url));
    EXPECT_STREQ(url.c_str(), "");
    EXPECT_FALSE(ini.isModified());

    // Removing the camera takes its small stream with it.
    ASSERT_TRUE(again.remove(ini, "Door"));
    EXPECT_EQ(Stored(ini, SECTION_NETWORK_CAMERA_SMALL_STREAMS, "Door"), "<none>");
}

// A file of an older version, without small streams, loads as it did and is
// not written again; a password typed by hand into a stored small stream's
// address leaves the file, the camera's stored one kept.
TEST(CNetworkCameraList, OlderFilesAndHandTypedSmallStreamPasswords) {
    CStr stored;
    ASSERT_TRUE(encodePassword(CStr("Main-pw8"), stored));
    struct Row {
        const char* name;
        std::string text;
        const char* password;
        const char* smallUrl;
        bool rewritten;
    } rows[] = {
        {"older file",
         std::string("[NETWORK_CAMERAS]\r\nGate=rtsp://admin@127.0.0.1/gate\r\n"
                     "[NETWORK_CAMERA_PASSWORDS]\r\nGate=") +
             stored.c_str() + "\r\n",
         "Main-pw8", "", false},
        {"small stream's password typed by hand",
         std::string("[NETWORK_CAMERAS]\r\nGate=rtsp://admin@127.0.0.1/gate\r\n"
                     "[NETWORK_CAMERA_PASSWORDS]\r\nGate=") +
             stored.c_str() +
             "\r\n[NETWORK_CAMERA_SMALL_STREAMS]\r\nGate=rtsp://admin:Hand-9@127.0.0.1/sub\r\n",
         "Main-pw8", "rtsp://admin@127.0.0.1/sub", true},
        {"only the small stream's address holds it",
         "[NETWORK_CAMERAS]\r\nGate=rtsp://admin@127.0.0.1/gate\r\n"
         "[NETWORK_CAMERA_SMALL_STREAMS]\r\nGate=rtsp://admin:Hand-9@127.0.0.1/sub\r\n",
         "Hand-9", "rtsp://admin@127.0.0.1/sub", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::string path = dir.file("ombrel.ini");
        WriteFileBytes(path, row.text);
        CIniFile ini;
        ASSERT_TRUE(ini.load(path.c_str()));
        CNetworkCameraList list;
        list.load(ini);
        ASSERT_EQ(list.cameras().size(), 1u);
        EXPECT_STREQ(list.cameras()[0].url.c_str(), "rtsp://admin@127.0.0.1/gate");
        EXPECT_STREQ(list.cameras()[0].password.c_str(), row.password);
        EXPECT_STREQ(list.cameras()[0].smallUrl.c_str(), row.smallUrl);
        EXPECT_EQ(ini.isModified(), row.rewritten);
        ASSERT_TRUE(!row.rewritten || ini.save());
        EXPECT_EQ(ReadFileBytes(path).find("Hand-9"), std::string::npos);
        EXPECT_EQ(ReadFileBytes(path + ".bak").find("Hand-9"), std::string::npos);
    }
}
