/*
 * Checks how the [MQTT] section of the settings becomes the values the bridge works with. The
 * first test writes raw texts to a store, reads them with ReadMqttConfig() and compares the
 * verdict, the resulting values and the reason for a refusal. The second follows a password into
 * the store and back out.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "TestFolders.h"
#include "mqtt/MqttConfig.h"
#include "mqtt/MqttNames.h"
#include "settings/CIniFile.h"
#include "settings/SettingsSchema.h"

// What [MQTT] holds is what the bridge uses; what it cannot use is refused
// with the reason, never guessed at.
TEST(MqttConfig, StoredSettingsAreReadOrRefused) {
    // Zeroed and passed one byte short, so the name is terminated even if gethostname() cuts it
    // off without a terminator.
    char host[256] = {};
    ASSERT_EQ(0, gethostname(host, sizeof host - 1));
    const struct {
        const char* name;
        const char* hostKey;
        // Kept as text so that a row can store an empty or malformed port. Empty without TLS gives
        // 1883, and 0 with TLS gives 8883.
        const char* port;
        int tls;
        const char* topic;
        const char* clientId;
        MqttConfigRead read;
        // The used values are compared only in rows that expect Ready; elsewhere they are fillers.
        int usedPort;
        std::string usedTopic;
        std::string usedClient;
        // Looked for as a part of the reason. An empty text is found in any string, so rows
        // without a refusal check nothing here.
        const char* refusal;
    } cases[] = {
        {"off", "", "", 0, "", "", MqttConfigRead::Off, 0, "", "", ""},
        {"blank host is off", "  ", "1884", 0, "", "", MqttConfigRead::Off, 0, "", "", ""},
        {"defaults", "broker", "", 0, "", "", MqttConfigRead::Ready, 1883, DefaultTopic(host),
         DefaultClientId(DefaultTopic(host)), ""},
        {"TLS port", "broker", "0", 1, "site/a", "", MqttConfigRead::Ready, 8883, "site/a",
         "ombrel-site_2fa", ""},
        {"own port and id", "broker", "1999", 1, "site/a", "me", MqttConfigRead::Ready, 1999,
         "site/a", "me", ""},
        {"bad port", "broker", "18x", 0, "", "", MqttConfigRead::Refused, 0, "", "",
         "PORT=18x is not"},
        {"wildcard topic", "broker", "", 0, "site/#", "", MqttConfigRead::Refused, 0, "", "",
         "TOPIC=site/# is not"},
        {"empty level", "broker", "", 0, "site//a", "", MqttConfigRead::Refused, 0, "", "",
         "TOPIC=site//a is not"},
        {"trailing slash", "broker", "", 0, "site/", "", MqttConfigRead::Refused, 0, "", "",
         "TOPIC=site/ is not"},
    };
    for (const auto& c : cases) {
        // A fresh store for each row keeps keys of the previous one out.
        CIniFile store;
        store.setString(SECTION_MQTT, Schema::MQTT_HOST.key, c.hostKey);
        store.setString(SECTION_MQTT, Schema::MQTT_PORT.key, c.port);
        store.setInt(SECTION_MQTT, Schema::MQTT_TLS.key, c.tls);
        store.setString(SECTION_MQTT, Schema::MQTT_TOPIC.key, c.topic);
        store.setString(SECTION_MQTT, Schema::MQTT_CLIENT_ID.key, c.clientId);
        MqttConfig config;
        CStr refusal;
        EXPECT_EQ(ReadMqttConfig(store, config, refusal), c.read) << c.name;
        if (c.read == MqttConfigRead::Ready) {
            EXPECT_EQ(config.port, c.usedPort) << c.name;
            EXPECT_EQ(config.topic, c.usedTopic) << c.name;
            EXPECT_EQ(config.clientId, c.usedClient) << c.name;
            EXPECT_EQ(config.tls, c.tls != 0) << c.name;
        }
        EXPECT_NE(std::string(refusal.c_str()).find(c.refusal), std::string::npos)
            << c.name << ": " << refusal.c_str();
    }
}

// The password is stored as the FTP password is: never in clear.
TEST(MqttConfig, PasswordIsStoredProtected) {
    ProgramFolder folder;
    CIniFile store;
    // Without a host the section reads as Off, and both reads below expect Ready.
    store.setString(SECTION_MQTT, Schema::MQTT_HOST.key, "broker");
    ASSERT_TRUE(StoreMqttPassword(store, "s3cret pass"));
    const CStr stored = ReadText(store, Schema::MQTT_PASSWD);
    EXPECT_FALSE(stored.isEmpty());
    EXPECT_EQ(std::string(stored.c_str()).find("s3cret"), std::string::npos);
    MqttConfig config;
    CStr refusal;
    ASSERT_EQ(ReadMqttConfig(store, config, refusal), MqttConfigRead::Ready) << refusal.c_str();
    EXPECT_EQ(config.password, "s3cret pass");
    // The same config is read into again, so the old password must be overwritten with the empty
    // one and not merely left alone.
    ASSERT_TRUE(StoreMqttPassword(store, ""));
    ASSERT_EQ(ReadMqttConfig(store, config, refusal), MqttConfigRead::Ready);
    EXPECT_EQ(config.password, "");
}
