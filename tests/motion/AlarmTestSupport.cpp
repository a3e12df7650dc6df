/*
 * Stands in for the camera and the delivery side of the alarm tests. Frames are built in the
 * camera's own layout, with a header, a capture time and bottom-up pixels, and handed to the alarm
 * directly on the calling thread. What the alarm leaves in its outbox is then taken out and sorted
 * into mails and uploads. Archives and mails are opened with unzip and Python, so the checks do
 * not rely on the program's own code to read them.
 */
#include "AlarmTestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "RecordTestSupport.h"
#include "capture/CCaptureService.h"
#include "net/CMailMessage.h"

// The camera member is already created when this body runs, and the device must be open before a
// format can be set on it.
FormatOnlyCamera::FormatOnlyCamera(int32_t width, int32_t height, int32_t fps) {
    EXPECT_TRUE(device.open(camera, CCaptureService::kTestCameraName));
    BITMAPINFOHEADER wanted{};
    wanted.biWidth = width;
    wanted.biHeight = height;
    EXPECT_TRUE(device.setFormat(&wanted, fps));
}

// Hands over a local copy, so the caller's frame stays as it was and can be used again. The copy
// lives only until the call returns. Pixels, time and header are copied one by one; another field
// the alarm came to need would have to be added here.
void AlarmProbe::frame(const CVideoFrame& frame) {
    CVideoFrame copy;
    copy.pixels.assign(frame.pixels);
    copy.time = frame.time;
    copy.header = frame.header;
    onMotionFrame(&copy);
}

namespace {

std::unique_ptr<CVideoFrame> EmptyFrame(int32_t width, int32_t height, int ms) {
    auto frame = std::make_unique<CVideoFrame>();
    frame->header = FrameHeader(width, height);
    frame->time = SYSTEMTIME{};
    frame->time.wYear = 2026;
    frame->time.wMonth = 7;
    frame->time.wDay = 4;
    frame->time.wHour = 13;
    // Splits the offset into its parts: 61200 ms adds one minute, one second and 200 ms, which
    // gives 13:06:10.200.
    frame->time.wMinute = 5 + ms / 60000;
    frame->time.wSecond = 9 + (ms / 1000) % 60;
    frame->time.wMilliseconds = ms % 1000;
    return frame;
}

} // namespace

// The scene number n chooses the picture and ms only the time stamp, so a test can vary one
// without the other.
std::unique_ptr<CVideoFrame> SceneFrame(int32_t width, int32_t height, int n, int ms) {
    auto frame = EmptyFrame(width, height, ms);
    const std::vector<uint8_t> pixels = SyntheticFrame(width, height, n);
    frame->pixels.append(pixels.data(), static_cast<int32_t>(pixels.size()));
    return frame;
}

std::unique_ptr<CVideoFrame> BandFrame(int32_t width, int32_t height) {
    auto frame = EmptyFrame(width, height, 0);
    const int stride = (width * 3 + 3) & ~3;
    std::vector<uint8_t> pixels(static_cast<size_t>(stride) * height, 0);
    const uint8_t bands[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (int y = 0; y < height; ++y) {
        // Row y from the top lies at height - 1 - y in the bottom-up buffer.
        uint8_t* row = pixels.data() + static_cast<size_t>(stride) * (height - 1 - y);
        // Integer division gives each band a quarter of the rows: at height 120, rows 0 to 29 are
        // band 0 and row 119 gives 476 / 120 = 3, the last one.
        const uint8_t* colour = bands[y * 4 / height];
        for (int x = 0; x < width; ++x)
            std::copy(colour, colour + 3, row + 3 * x);
    }
    frame->pixels.append(pixels.data(), static_cast<int32_t>(pixels.size()));
    return frame;
}

PostedJobs TakePostedJobs(const std::string& outbox) {
    ThreadMsg msg;
    // The messages are thrown away unread, because the jobs themselves are taken from the folder.
    while (CMsgQueue::drain(msg)) {
    }
    PostedJobs jobs;
    const std::string taken = outbox + "/taken";
    // The result is ignored, as the folder may be there from an earlier call. Its own name matches
    // neither pattern below, so the loop passes over it.
    mkdir(taken.c_str(), 0700);
    for (const std::string& name : ListFolder(outbox)) {
        const std::string path = outbox + "/" + name;
        const size_t ftp = name.find("-ftp-");
        if (name.size() > 9 && name.compare(name.size() - 9, 9, "-mail.eml") == 0) {
            jobs.mails.push_back(ReadFileBytes(path));
            unlink(path.c_str());
        } else if (ftp != std::string::npos) {
            // Skips the five characters of "-ftp-"; what follows is the name for the server, so
            // "1-ftp-a.zip" gives "a.zip".
            const std::string remote = name.substr(ftp + 5);
            // Moved and not deleted: the caller can still open the archive, while the next call
            // does not return it again.
            EXPECT_EQ(0, rename(path.c_str(), (taken + "/" + remote).c_str())) << path;
            jobs.uploads.emplace_back(taken + "/" + remote, remote);
        }
    }
    return jobs;
}

std::vector<std::string> ZipEntries(const std::string& archive, bool* intact) {
    int status = -1;
    // The test option makes unzip check the stored checksums; exit status 0 means that no entry
    // had an error or warning.
    RunCommand("unzip -tqq '" + archive + "' >/dev/null 2>&1", &status);
    if (intact)
        *intact = status == 0;
    std::istringstream names(RunCommand("unzip -Z1 '" + archive + "' 2>/dev/null"));
    std::vector<std::string> entries;
    for (std::string line; std::getline(names, line);)
        if (!line.empty())
            entries.push_back(line);
    // Sorted so that callers can compare with a sorted list, whatever order the archive has.
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::vector<std::string> SaveAttachments(const std::string& mailFile, const std::string& folder) {
    // Walks through the MIME parts, takes those that carry a file name, undoes their transfer
    // encoding and prints each path it wrote. Those printed lines become the result, so if the
    // script fails the list is short or empty, and callers should check its size before using an
    // entry.
    const std::string script = "import email,sys,os\n"
                               "m=email.message_from_binary_file(open(sys.argv[1],'rb'))\n"
                               "for p in m.walk():\n"
                               "  n=p.get_filename()\n"
                               "  if n:\n"
                               "    f=os.path.join(sys.argv[2],n)\n"
                               "    open(f,'wb').write(p.get_payload(decode=True))\n"
                               "    print(f)\n";
    const std::string scriptPath = folder + "/attachments.py";
    WriteFileBytes(scriptPath, script);
    std::istringstream paths(
        RunCommand("/usr/bin/python3 '" + scriptPath + "' '" + mailFile + "' '" + folder + "'"));
    std::vector<std::string> out;
    for (std::string line; std::getline(paths, line);)
        if (!line.empty())
            out.push_back(line);
    return out;
}
