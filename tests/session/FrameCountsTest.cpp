#include <gtest/gtest.h>

#include <cstdint>

#include "capture/CCaptureDevice.h"
#include "session/FrameCounts.h"

// The counts read the same in the --stats report and the headless status
// line, whatever kind of camera gave them.
TEST(FrameCountsTest, TextNamesEveryCount) {
    struct Case {
        const char* name;
        uint64_t packets, decoded, dropped, reconnects;
        bool shown;
        uint64_t displayed;
        const char* text;
        uint64_t recorded = 0, offered = 0;
    };
    const Case cases[] = {
        {"frames of a camera without a stream of its own, on a window", 0, 250, 3, 0, true, 240,
         "received 250, decoded 250, displayed 240, dropped 3, reconnects 0"},
        {"packets of a network camera, headless", 260, 255, 0, 2, false, 0,
         "received 260, decoded 255, dropped 0, reconnects 2"},
        {"nothing yet", 0, 0, 0, 0, true, 0,
         "received 0, decoded 0, displayed 0, dropped 0, reconnects 0"},
        {"recording its own stream", 900, 300, 0, 0, false, 0,
         "received 900, decoded 300, dropped 0, reconnects 0, recorded 869 of 870 packets", 869,
         870},
    };
    for (const Case& c : cases) {
        CaptureCounters counters;
        counters.received.store(c.packets);
        counters.decoded.store(c.decoded);
        counters.dropped.store(c.dropped);
        counters.reconnects.store(c.reconnects);
        counters.recordedPackets.store(c.recorded);
        counters.offeredPackets.store(c.offered);
        EXPECT_STREQ(FrameCountsText(counters, c.shown ? &c.displayed : nullptr).c_str(), c.text)
            << c.name;
    }
}
