/*
 * Builds one line of text from a camera's capture counters, adding the displayed and recorded
 * parts only when they apply.
 */
#include "FrameCounts.h"

#include "capture/CCaptureDevice.h"

CStr FrameCountsText(const CaptureCounters& counters, const uint64_t* displayed) {
    // Loaded once, so both uses below show the same number: with no packets and 120 decoded, the
    // text starts "received 120, decoded 120".
    const unsigned long long decoded = counters.decoded.load();
    const unsigned long long packets = counters.received.load();
    CStr shown;
    if (displayed)
        shown.format(", displayed %llu", (unsigned long long)*displayed);
    CStr text;
    text.format("received %llu, decoded %llu%s, dropped %llu, reconnects %llu",
                packets > 0 ? packets : decoded, decoded, shown.c_str(),
                (unsigned long long)counters.dropped.load(),
                (unsigned long long)counters.reconnects.load());
    // Without offered packets the recorded part is left out.
    const unsigned long long offered = counters.offeredPackets.load();
    CStr recorded;
    if (offered > 0)
        recorded.format(", recorded %llu of %llu packets",
                        (unsigned long long)counters.recordedPackets.load(), offered);
    text.append(recorded.c_str());
    return text;
}
