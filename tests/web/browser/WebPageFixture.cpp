// Makes the event record the browser test looks at, in a program folder:
// two events of the test camera with pictures in PIC/ and clips in AVI/,
// one clip of the camera's own H.264 stream (it plays in the browser), one
// of MPEG-4 (it is offered as a download). Written as the program writes
// them: the recorder for the clips, the record's own writer for events.db.
// Usage: web_page_fixture HOME
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "RecordTestSupport.h"
#include "base/DateTime.h"
#include "display/FrameImage.h"
#include "events/CEventRecord.h"
#include "record/CRecorder.h"

namespace {

constexpr const char* kCamera = "Test camera   NO.1";
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFps = 25;

struct FixtureClip {
    FOURCC compressor;
    FOURCC code;
    int frames;
};

bool writeClip(const std::string& path, const FixtureClip& clip) {
    CPacketStream stream;
    if (!stream.open(clip.compressor, clip.code, kWidth, kHeight))
        return false;
    RecordingFormat format;
    format.code = clip.code;
    format.header = FrameHeader(kWidth, kHeight);
    format.fps = kFps;
    format.cameraStream = true;
    CRecorder recorder;
    if (recorder.start(path.c_str(), format, CRecordingNamer()) != RecordingStartError::None)
        return false;
    for (int n = 0; n < clip.frames; ++n) {
        EncodedPacket packet;
        if (!stream.next(n, n % kFps == 0, packet))
            return false;
        recorder.packet(packet, "01/03 10:00:00:000");
    }
    recorder.stop("fixture made");
    return true;
}

// Frame n of the recordings' synthetic scene, as an alarm picture.
bool writePicture(const std::string& path, int n) {
    const std::vector<uint8_t> frame = SyntheticFrame(kWidth, kHeight, n);
    const int stride = BitmapStride(kWidth, 24);
    FramePicture picture;
    picture.width = kWidth;
    picture.height = kHeight;
    for (int y = kHeight - 1; y >= 0; --y) {
        const uint8_t* row = &frame[static_cast<size_t>(y) * stride];
        for (int x = 0; x < kWidth; ++x)
            picture.pixels.push_back(FXRGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]));
    }
    return SavePicture(picture, PictureType::Jpeg, path.c_str());
}

SYSTEMTIME at(int hour, int minute) {
    SYSTEMTIME time{};
    time.wYear = 2027;
    time.wMonth = 1;
    time.wDay = 3;
    time.wHour = static_cast<uint16_t>(hour);
    time.wMinute = static_cast<uint16_t>(minute);
    return time;
}

bool addEvent(const std::string& home, int hour, const FixtureClip& clip, const char* clipName) {
    const int64_t id = CEventRecord::NewEventId();
    CEventRecord::EventStarted(id, kCamera, at(hour, 0));
    for (int n = 0; n < 2; ++n) {
        const std::string picture =
            home + "/PIC/event" + std::to_string(hour) + "-" + std::to_string(n) + ".jpg";
        if (!writePicture(picture, hour * 10 + n * 20))
            return false;
        CEventRecord::FileMade(id, CEventRecord::FileKind::Picture, picture.c_str());
    }
    const std::string path = home + "/AVI/" + clipName;
    if (!writeClip(path, clip))
        return false;
    CEventRecord::FileMade(id, CEventRecord::FileKind::Clip, path.c_str());
    CEventRecord::EventEnded(id, at(hour, 1), clip.frames * 1000 / kFps, 12, clip.frames);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: web_page_fixture HOME\n");
        return 2;
    }
    const std::string home = argv[1];
    mkdir((home + "/PIC").c_str(), 0700);
    mkdir((home + "/AVI").c_str(), 0700);
    CEventRecord record;
    if (!record.start(home + "/" + CEventRecord::kFileName))
        return 1;
    const bool made =
        addEvent(home, 9, {MakeFourCC('D', 'I', 'V', 'X'), MakeFourCC('F', 'M', 'P', '4'), 25},
                 "mpeg4.avi") &&
        addEvent(home, 10, {MakeFourCC('H', '2', '6', '4'), MakeFourCC('H', '2', '6', '4'), 50},
                 "h264.avi");
    record.stop();
    if (!made)
        fprintf(stderr, "web_page_fixture: a file could not be made\n");
    return made ? 0 : 1;
}
