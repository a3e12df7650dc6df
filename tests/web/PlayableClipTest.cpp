#include <string>

#include "RecordTestSupport.h"
#include "WebFixture.h"
#include "record/CRecorder.h"

namespace {

constexpr FOURCC kH264 = MakeFourCC('H', '2', '6', '4');

// A clip of a camera's own stream, frames 0...frames-1, as the recorder
// writes it.
bool RecordClip(const std::string& path, FOURCC compressor, FOURCC code, int frames) {
    CPacketStream stream;
    if (!stream.open(compressor, code, 160, 120))
        return false;
    RecordingFormat format;
    format.code = code;
    format.header = FrameHeader(160, 120);
    format.fps = 25;
    format.cameraStream = true;
    CRecorder recorder;
    if (recorder.start(path.c_str(), format, CRecordingNamer()) != RecordingStartError::None)
        return false;
    for (int n = 0; n < frames; ++n) {
        EncodedPacket packet;
        if (!stream.next(n, n % 25 == 0, packet))
            return false;
        recorder.packet(packet, "01/03 10:00:00:000");
    }
    recorder.stop("test ends");
    return true;
}

// The frames ffprobe decodes of an MP4 answer; -1 when it is none.
long long Mp4Frames(const std::string& folder, const std::string& body) {
    const std::string path = folder + "/answer.mp4";
    if (!WriteFileBytes(path, body))
        return -1;
    const auto rows = Ffprobe("-count_frames -select_streams v:0 -show_entries "
                              "stream=codec_name,nb_read_frames",
                              path);
    if (rows.size() != 1 || rows[0].size() != 2 || rows[0][0] != "h264")
        return -1;
    return ToNumber(rows[0][1]);
}

} // namespace

class PlayableClipTest : public WebFixture {
  protected:
    void SetUp() override {
        WebFixture::SetUp();
        CStr error;
        ASSERT_TRUE(serve(WebConfig{}, error)) << error.c_str();
    }
    // An event whose clip is then made what the case needs.
    std::string clipEvent(int64_t& id) {
        id = recordEvent("Test camera   NO.1", 3, 1, true);
        flushRecord();
        return m_aviFolder + "/" + std::to_string(id) + ".avi";
    }
};

// An H.264 clip comes as an MP4 of its frames, a range at a time when asked
// (as a video element asks); a clip made anew is remade, not the one kept.
TEST_F(PlayableClipTest, H264ClipComesAsAnMp4OfItsFrames) {
    int64_t id = 0;
    const std::string clip = clipEvent(id);
    const std::string address = "/api/events/" + std::to_string(id) + "/clip.mp4";
    WebClient client(base());
    ASSERT_TRUE(client.login(kUser, kPassword));
    for (const int frames : {60, 30}) {
        SCOPED_TRACE(frames);
        ASSERT_TRUE(RecordClip(clip, kH264, kH264, frames));
        const WebClient::Reply whole = client.get(address);
        ASSERT_EQ(whole.status, 200) << whole.body;
        EXPECT_EQ(whole.header("content-type"), "video/mp4");
        EXPECT_EQ(whole.body.substr(4, 4), "ftyp");
        EXPECT_EQ(Mp4Frames(m_folder.path(), whole.body), frames);
        const WebClient::Reply range = client.get(address, {"Range: bytes=100-1099"});
        EXPECT_EQ(range.status, 206);
        EXPECT_EQ(range.body, whole.body.substr(100, 1000));
    }
}

// Other clips say why they do not play; the page then offers the download.
TEST_F(PlayableClipTest, OtherClipsAreRefusedWithTheReason) {
    const struct {
        const char* name;
        bool mpeg4; // else the clip stays the fixture's text
        long status;
        const char* error;
    } cases[] = {
        {"mpeg4", true, 415, "only clips of H.264 play in the browser"},
        {"no avi", false, 500, "the clip cannot be made into an MP4"},
    };
    WebClient client(base());
    ASSERT_TRUE(client.login(kUser, kPassword));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int64_t id = 0;
        const std::string clip = clipEvent(id);
        if (c.mpeg4) {
            ASSERT_TRUE(RecordClip(clip, MakeFourCC('D', 'I', 'V', 'X'),
                                   MakeFourCC('F', 'M', 'P', '4'), 10));
        }
        const WebClient::Reply reply =
            client.get("/api/events/" + std::to_string(id) + "/clip.mp4");
        EXPECT_EQ(reply.status, c.status);
        EXPECT_NE(reply.body.find(c.error), std::string::npos) << reply.body;
    }
    const int64_t without = recordEvent("Test camera   NO.1", 4, 1, false);
    flushRecord();
    EXPECT_EQ(client.get("/api/events/" + std::to_string(without) + "/clip.mp4").status, 404);
    WebClient stranger(base());
    EXPECT_EQ(stranger.get("/api/events/" + std::to_string(without) + "/clip.mp4").status, 401);
}
