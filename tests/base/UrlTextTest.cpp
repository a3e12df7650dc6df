#include <gtest/gtest.h>

#include <string>

#include "base/UrlText.h"

TEST(UrlText, PasswordNeverShowsInTheLogForm) {
    struct Case {
        const char* url;
        const char* shown;
    } cases[] = {
        {"rtsp://admin:s3cret@10.0.0.5:554/live", "rtsp://admin:***@10.0.0.5:554/live"},
        {"http://u:p%40ss@cam/video?x=a@b", "http://u:***@cam/video?x=a@b"},
        {"rtsp://admin:pa/ss@10.0.0.5/live", "rtsp://admin:***@10.0.0.5/live"},
        {"rtsp://admin:pa?ss@cam/live?x=1", "rtsp://admin:***@cam/live?x=1"},
        {"rtsp://admin:pa#ss@cam", "rtsp://admin:***@cam"},
        {"rtsp://admin:p@ss@cam/live?x=a@b", "rtsp://admin:***@cam/live?x=a@b"},
        {"rtsp://admin:p:ss@cam:554/live", "rtsp://admin:***@cam:554/live"},
        {"rtsp://admin:a/b?c#d@e:f@cam:554/x", "rtsp://admin:***@cam:554/x"},
        {"http://u:p%2Fs%3Fw%40x@cam/", "http://u:***@cam/"},
        {"http://u:p/w@[::1]:554/live", "http://u:***@[::1]:554/live"},
        {"rtsp://admin@cam/live", "rtsp://admin@cam/live"},
        {"http://cam/a:b@c", "http://cam/a:b@c"},
        {"http://cam:8080/snap?mail=a@b", "http://cam:8080/snap?mail=a@b"},
        {"http://[::1]:8080/a@b", "http://[::1]:8080/a@b"},
        {"http://cam/p?e=x:y@z", "http://cam/p?e=x:y@z"},
        {"/var/video/demo.mp4", "/var/video/demo.mp4"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(UrlForLog(c.url).c_str(), c.shown) << c.url;
}

TEST(UrlText, PasswordIsSplitOffAndPutBackEncoded) {
    CStr bare, password;
    SplitUrlPassword("rtsp://admin:p%40ss:w@cam:554/live", bare, password);
    EXPECT_STREQ(bare.c_str(), "rtsp://admin@cam:554/live");
    EXPECT_STREQ(password.c_str(), "p@ss:w");

    CStr full;
    ASSERT_TRUE(UrlWithPassword(bare.c_str(), password.c_str(), full));
    EXPECT_STREQ(full.c_str(), "rtsp://admin:p%40ss%3Aw@cam:554/live");

    // Unencoded, a password may hold every character that ends a host.
    SplitUrlPassword("rtsp://admin:a/b?c#d@e:f@cam:554/live?x=g@h", bare, password);
    EXPECT_STREQ(bare.c_str(), "rtsp://admin@cam:554/live?x=g@h");
    EXPECT_STREQ(password.c_str(), "a/b?c#d@e:f");
    ASSERT_TRUE(UrlWithPassword(bare.c_str(), password.c_str(), full));
    EXPECT_STREQ(full.c_str(), "rtsp://admin:a%2Fb%3Fc%23d%40e%3Af@cam:554/live?x=g@h");

    SplitUrlPassword("http://cam/stream", bare, password);
    EXPECT_STREQ(bare.c_str(), "http://cam/stream");
    EXPECT_TRUE(password.isEmpty());
}

TEST(UrlText, PasswordNeedsAUserName) {
    CStr out;
    EXPECT_FALSE(UrlWithPassword("http://cam/stream", "pw", out));
    EXPECT_FALSE(UrlWithPassword("http://@cam/stream", "pw", out));
    EXPECT_TRUE(UrlWithPassword("http://cam/stream", "", out));
    EXPECT_STREQ(out.c_str(), "http://cam/stream");
    // A password already in the address is replaced, not doubled.
    EXPECT_TRUE(UrlWithPassword("http://u:old@cam/s", "new", out));
    EXPECT_STREQ(out.c_str(), "http://u:new@cam/s");
}

TEST(UrlText, PasswordIsBlankedInPlace) {
    struct Case {
        const char* text;
        const char* blanked;
    } cases[] = {
        {"Porch=rtsp://admin:s3cret@10.0.0.5/live", "Porch=rtsp://admin:******@10.0.0.5/live"},
        {"Yard=http://cam/a:b@c", "Yard=http://cam/a:b@c"},
        {"Hall=rtsp://admin@cam/live", "Hall=rtsp://admin@cam/live"},
        {"Gate=rtsp://admin:p/w?x@cam/live", "Gate=rtsp://admin:*****@cam/live"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        BlankUrlPassword(text.data());
        EXPECT_EQ(text, c.blanked);
    }
}
