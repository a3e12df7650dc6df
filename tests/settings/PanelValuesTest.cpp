/*
 * Checks the live panel settings held by CPanelValues against the CIniFile store behind them. A
 * test typically fills the values with loadFrom, changes them through store or storeFtpPassword,
 * then compares a PanelSnapshot with what the store returns for the same key. One test takes
 * snapshots on a second thread while the first keeps changing values. Each test builds its own
 * ProgramFolder, store and values.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "TestFolders.h"
#include "settings/CIniFile.h"
#include "settings/CPanelValues.h"

namespace {

// Without an '@' the result is -1, which matches no hold time used here, so a snapshot with no
// address counts as a fault.
int NumberAfterAt(const CStr& text) {
    const char* at = std::strchr(text.c_str(), '@');
    return at ? std::atoi(at + 1) : -1;
}

// The user-interface thread changes values while an alarm thread reads.
TEST(PanelValuesTest, SnapshotsAreConsistentWhileTheInterfaceChangesValues) {
    ProgramFolder home;
    CIniFile store;
    CPanelValues values;
    values.loadFrom(store);
    values.store(store, Schema::MAIL_TO, "guard@10"); // pairs with the hold time 10
    constexpr int kChanges = 3000;
    std::atomic<bool> done{false};
    std::atomic<int> faults{0};

    std::thread reader([&] {
        int lastHold = -1;
        while (!done.load()) {
            PanelSnapshot now = values.snapshot();
            int mailNumber = NumberAfterAt(now.mailTo);
            // The writer sets the hold time first, then the address.
            bool sameChange = mailNumber == now.holdTime_s || mailNumber == now.holdTime_s - 1;
            // A snapshot may fall between the two stores: with hold time 12 the address may be 12
            // or still 11. An address ahead of the hold time, one two steps behind, or a hold time
            // that goes back is a fault.
            if (now.holdTime_s < lastHold || !sameChange)
                faults.fetch_add(1);
            lastHold = now.holdTime_s;
        }
    });
    // Runs from 11, one above the starting pair, to 3010. The reader's check depends on the hold
    // time rising by exactly one each turn.
    for (int i = 11; i < 11 + kChanges; ++i) {
        values.store(store, Schema::DURATION, i);
        std::string address = "guard@" + std::to_string(i);
        values.store(store, Schema::MAIL_TO, address.c_str());
        values.store(store, Schema::SAVE_PIC, i % 2 == 0);
    }
    // Must come before the join: the reader loops until it sees the flag, so join would otherwise
    // never return.
    done.store(true);
    reader.join();
    EXPECT_EQ(0, faults.load());
    EXPECT_EQ(10 + kChanges, values.holdTime_s());
    int stored = 0;
    store.getInt(SECTION_MOTION_HANDLE, "DURATION", 0, stored);
    EXPECT_EQ(10 + kChanges, stored);
}

TEST(PanelValuesTest, StoreChangesTheValueAndTheKeyTogether) {
    ProgramFolder home;
    CIniFile store;
    CPanelValues values;
    values.loadFrom(store);

    EXPECT_TRUE(values.store(store, Schema::EXEC_PRGM, true));
    // The blanks around the name are dropped in both the live value and the key.
    EXPECT_TRUE(values.store(store, Schema::FTP_SVR, "  ftp.example.org "));
    EXPECT_TRUE(values.store(store, Schema::PIC, "/srv/pictures"));
    EXPECT_TRUE(values.store(store, Schema::QUALITY, 90));
    // A check that sends another value than 0 or 1 still stores a flag.
    EXPECT_TRUE(values.store(store, Schema::MAIL_PIC, 2));
    PanelSnapshot now = values.snapshot();
    EXPECT_TRUE(now.execProgram);
    EXPECT_STREQ("ftp.example.org", now.ftpServer.c_str());
    EXPECT_STREQ("/srv/pictures", now.pictureFolder.c_str());
    EXPECT_EQ(90, now.quality_percent);
    EXPECT_EQ(1, ReadInt(store, Schema::EXEC_PRGM));
    EXPECT_STREQ("ftp.example.org", ReadText(store, Schema::FTP_SVR).c_str());
    EXPECT_STREQ("/srv/pictures", ReadFolder(store, Schema::PIC).c_str());
    EXPECT_EQ(90, ReadInt(store, Schema::QUALITY));
    EXPECT_TRUE(now.mailPic);
    EXPECT_EQ(1, ReadInt(store, Schema::MAIL_PIC));
}

TEST(PanelValuesTest, SettingsThatAreNoLiveValuesAreRefused) {
    ProgramFolder home;
    CIniFile store;
    CPanelValues values;
    EXPECT_FALSE(values.store(store, Schema::MAIL_AUTH_USR, "dXNlcg=="));
    EXPECT_FALSE(values.store(store, Schema::FTP_PASSWD, "plain"));
    EXPECT_FALSE(values.store(store, Schema::MAIL_SECURITY, 1));
    // A refused setting must leave the store untouched as well as return false.
    EXPECT_FALSE(store.isModified());
}

TEST(PanelValuesTest, FtpPasswordLivesOnlyInItsProtectedForm) {
    ProgramFolder home;
    CIniFile store;
    CPanelValues values;
    values.loadFrom(store);

    values.storeFtpPassword(store, "s3cret");
    CStr stored = ReadText(store, Schema::FTP_PASSWD);
    // Six characters fill one block of eight bytes, and base64 turns eight bytes into twelve
    // characters.
    EXPECT_EQ(12, stored.length());
    PanelSnapshot now = values.snapshot();
    EXPECT_STREQ(stored.c_str(), now.ftpPasswordStored.c_str());
    CStr plain;
    ASSERT_TRUE(now.ftpPassword(plain));
    EXPECT_STREQ("s3cret", plain.c_str());

    // Clearing the field keeps the stored password but none is live.
    values.storeFtpPassword(store, "");
    EXPECT_STREQ(stored.c_str(), ReadText(store, Schema::FTP_PASSWD).c_str());
    CStr none;
    EXPECT_FALSE(values.snapshot().ftpPassword(none));

    // The next start shows the stored password again.
    CPanelValues restarted;
    // Clearing affected only the live value, so loading from the same store brings the password
    // back.
    restarted.loadFrom(store);
    ASSERT_TRUE(restarted.snapshot().ftpPassword(plain));
    EXPECT_STREQ("s3cret", plain.c_str());
}

} // namespace
