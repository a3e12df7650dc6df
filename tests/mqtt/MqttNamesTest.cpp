#include <gtest/gtest.h>

#include <set>
#include <string>

#include "mqtt/MqttNames.h"

namespace {

bool ValidLevel(const std::string& level) {
    for (const unsigned char c : level)
        if (c == '+' || c == '#' || c == '/' || c == 0 || c >= 0x80 || c < 0x20)
            return false;
    return true;
}

bool ValidDiscoveryId(const std::string& id) {
    for (const unsigned char c : id)
        if (!isalnum(c) && c != '_' && c != '-')
            return false;
    return !id.empty();
}

} // namespace

// Whatever a camera is called, its topic level is valid, the same every
// time, and no other name shares it; the same holds for the identifiers
// Home Assistant is given.
TEST(MqttNames, EveryNameGivesItsOwnValidStableLevel) {
    const struct {
        std::string name;
        const char* level; // null: only checked to be valid and distinct
    } cases[] = {
        {"Test camera   NO.1", "Test%20camera%20%20%20NO.1"},
        {"Test camera   NO.2", "Test%20camera%20%20%20NO.2"},
        {"front/door", "front%2Fdoor"},
        {"front%2Fdoor", "front%252Fdoor"},
        {"a+b", "a%2Bb"},
        {"a#b", "a%23b"},
        {"café", "caf%C3%A9"},
        {"cafe\xcc\x81", nullptr}, // the same word written with a combining accent
        {std::string("nul\0in", 6), "nul%00in"},
        {"", "%"},
        {"%", "%25"},
        {"under_score", "under_score"},
        {"under score", "under%20score"},
        {"$SYS", "%24SYS"},
        {"日本語カメラ", nullptr},
    };
    std::set<std::string> levels, ids;
    for (const auto& c : cases) {
        const std::string level = TopicLevel(c.name);
        EXPECT_TRUE(ValidLevel(level)) << c.name << " -> " << level;
        EXPECT_EQ(level, TopicLevel(c.name));
        if (c.level)
            EXPECT_EQ(level, c.level) << c.name;
        EXPECT_TRUE(levels.insert(level).second) << c.name << " shares " << level;
        const std::string id = DiscoveryId("ombrel/host/" + c.name);
        EXPECT_TRUE(ValidDiscoveryId(id)) << c.name << " -> " << id;
        EXPECT_TRUE(ids.insert(id).second) << c.name << " shares " << id;
    }
}

// Two programs on one broker keep apart by their topics, which by default
// hold each computer's name.
TEST(MqttNames, DefaultTopicAndClientIdFollowTheHostName) {
    EXPECT_EQ(DefaultTopic("cellar-pc"), "ombrel/cellar-pc");
    EXPECT_EQ(DefaultTopic("cellar pc/2"), "ombrel/cellar%20pc%2F2");
    EXPECT_EQ(DefaultClientId("ombrel/cellar-pc"), "ombrel-ombrel_2fcellar-pc");
    EXPECT_NE(DefaultClientId("ombrel/a_b"), DefaultClientId("ombrel/a/b"));
}
