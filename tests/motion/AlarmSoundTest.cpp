/*
 * Plays a known waveform through CAlarmSound and reads back what SDL's disk driver wrote,
 * comparing it sample by sample. The fixture writes the WAV file and sets the driver's environment
 * variables before a test creates its player. Other tests follow the count of holders: a repeating
 * play adds one, stop() takes one away, reset() drops them all, and a single play is not counted.
 * The last test picks a driver that does not exist and therefore runs in a child process.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "WaitUntil.h"
#include "motion/CAlarmSound.h"

namespace {

constexpr int kSampleRate = 22050;
// About 68 ms of sound at this rate, short enough for several rounds of a loop to pass quickly.
constexpr int kSampleCount = 1500;

// Samples of the test sound: never zero, so silence and sound are told apart.
std::vector<int16_t> Pattern() {
    std::vector<int16_t> samples(kSampleCount);
    // Runs from 1000 to 11493, within 16 bits. No two samples are equal, so a shifted or repeated
    // stretch does not match.
    for (int i = 0; i < kSampleCount; ++i)
        samples[i] = static_cast<int16_t>(1000 + i * 7);
    return samples;
}

// Lowest byte first, as WAV requires: 22050 is 0x5622 and becomes 22 56 00 00 in four bytes.
void PutLe(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// A 16-bit mono PCM WAV file of the pattern.
void WriteWav(const std::string& path) {
    std::vector<int16_t> samples = Pattern();
    uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::string out = "RIFF";
    // The RIFF size counts what follows this field: 4 bytes of "WAVE", 24 of the format chunk and
    // 8 of the data header make 36, and 3000 bytes of samples give 3036.
    PutLe(out, 36 + dataBytes, 4);
    out += "WAVEfmt ";
    PutLe(out, 16, 4);
    PutLe(out, 1, 2); // PCM
    PutLe(out, 1, 2); // mono
    PutLe(out, kSampleRate, 4);
    // Bytes per second, 44100; the next two fields are the bytes per sample frame and the bits per
    // sample.
    PutLe(out, kSampleRate * 2, 4);
    PutLe(out, 2, 2);
    PutLe(out, 16, 2);
    out += "data";
    PutLe(out, dataBytes, 4);
    for (int16_t s : samples)
        PutLe(out, static_cast<uint16_t>(s), 2);
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // the function returns.
    std::ofstream(path, std::ios::binary) << out;
}

// What the device played, from the first sound on: the device may play a
// buffer of silence before the sound starts.
std::vector<int16_t> ReadSamples(const std::string& path) {
    // A file that does not exist yet reads as empty, so a test can poll before the device has
    // written anything.
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file may be read while it is still growing; the division drops half a sample at its end.
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                          static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    size_t first = 0;
    // Works only because the pattern holds no zero: the first non-zero sample is the start of the
    // sound. A file of pure silence gives an empty result.
    while (first < samples.size() && samples[first] == 0)
        ++first;
    return std::vector<int16_t>(samples.begin() + first, samples.end());
}

// SDL's disk driver writes everything played into a file.
class AlarmSoundTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test name keeps the files of different tests apart.
        std::string base = ::testing::TempDir() + "ombrel_sound_" + info->name();
        m_wav = base + ".wav";
        m_output = base + ".raw";
        WriteWav(m_wav);
        // Output left from an earlier run would be counted by the polling tests as sound already
        // played.
        std::remove(m_output.c_str());
        // Must be set before a player opens its device; the 1 replaces a value already in the
        // environment.
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", m_output.c_str(), 1);
    }

    size_t playedSamples() { return ReadSamples(m_output).size(); }

    std::string m_wav;
    std::string m_output;
};

TEST_F(AlarmSoundTest, PlayOncePlaysTheFileOnceThenSilence) {
    CAlarmSound sound;
    // The blanks around the path are intended: the file must still be found.
    sound.setFile(("  " + m_wav + " ").c_str());
    sound.play(false);
    EXPECT_FALSE(sound.isLooping());
    EXPECT_EQ(0, sound.playCount());
    ASSERT_TRUE(WaitUntil([&] { return !sound.isSounding(); }, 30000));
    sound.reset();

    std::vector<int16_t> played = ReadSamples(m_output);
    std::vector<int16_t> pattern = Pattern();
    // Guards the comparison below, which reads as many played samples as the pattern has.
    ASSERT_GE(played.size(), pattern.size());
    EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), played.begin()));
    for (size_t i = pattern.size(); i < played.size(); ++i)
        ASSERT_EQ(0, played[i]) << "sample " << i;
}

TEST_F(AlarmSoundTest, PlayRepeatLoopsUntilReset) {
    CAlarmSound sound;
    sound.setFile(m_wav.c_str());
    sound.play(true);
    EXPECT_TRUE(sound.isLooping());
    EXPECT_EQ(1, sound.playCount());
    ASSERT_TRUE(WaitUntil([&] { return playedSamples() >= 3 * kSampleCount; }, 30000));
    EXPECT_TRUE(sound.isSounding());
    sound.reset();
    EXPECT_FALSE(sound.isSounding());
    EXPECT_FALSE(sound.isLooping());
    EXPECT_EQ(0, sound.playCount());

    std::vector<int16_t> played = ReadSamples(m_output);
    std::vector<int16_t> pattern = Pattern();
    // The index wraps, so sample 1500 must equal sample 0 of the pattern. Even one silent sample
    // between two rounds fails; the file may end in mid-round.
    for (size_t i = 0; i < played.size(); ++i)
        ASSERT_EQ(pattern[i % pattern.size()], played[i]) << "sample " << i;
}

TEST_F(AlarmSoundTest, TwoCamerasShareTheLoopUntilBothStop) {
    CAlarmSound sound;
    sound.setFile(m_wav.c_str());
    // Both holders arrive from different threads at about the same time; a lost update would leave
    // the count at 1.
    std::thread first([&] { sound.play(true); });
    std::thread second([&] { sound.play(true); });
    first.join();
    second.join();
    EXPECT_EQ(2, sound.playCount());
    EXPECT_TRUE(sound.isLooping());

    // The first stop gives up one of two holds, so the loop must run on; only the second one below
    // silences it.
    sound.stop();
    EXPECT_EQ(1, sound.playCount());
    EXPECT_TRUE(sound.isLooping());
    EXPECT_TRUE(sound.isSounding());
    // A single play does not interrupt the running loop.
    sound.play(false);
    EXPECT_EQ(1, sound.playCount());
    EXPECT_TRUE(sound.isSounding());

    sound.stop();
    EXPECT_EQ(0, sound.playCount());
    EXPECT_FALSE(sound.isLooping());
    EXPECT_FALSE(sound.isSounding());
    // One stop too many must leave the count at 0 and not take it below, or the next play would
    // start from a wrong count.
    sound.stop();
    EXPECT_EQ(0, sound.playCount());
}

TEST_F(AlarmSoundTest, ResetForgetsEveryHolder) {
    CAlarmSound sound;
    sound.setFile(m_wav.c_str());
    sound.play(true);
    sound.play(true);
    sound.play(true);
    sound.reset();
    EXPECT_EQ(0, sound.playCount());
    EXPECT_FALSE(sound.isLooping());
    EXPECT_FALSE(sound.isSounding());
    // After a reset one holder is enough to start and to stop the loop.
    sound.play(true);
    EXPECT_TRUE(sound.isSounding());
    sound.stop();
    EXPECT_FALSE(sound.isSounding());
}

TEST_F(AlarmSoundTest, NoFileMeansNoPlayAndNoCount) {
    CAlarmSound sound;
    // No file was set, so even a repeating play takes no hold. A file that is set but cannot be
    // loaded does count, as the next test shows.
    sound.play(true);
    sound.play(false);
    EXPECT_EQ(0, sound.playCount());
    EXPECT_FALSE(sound.isLooping());
    EXPECT_FALSE(sound.isSounding());
}

TEST_F(AlarmSoundTest, UnloadableFilePlaysNothingButKeepsTheCountBalanced) {
    std::string notWav = m_wav + ".txt";
    std::ofstream(notWav) << "not a sound";
    // Two ways to fail: a file that exists but is no WAV, and a path with no file behind it.
    for (const std::string& path : {notWav, m_wav + ".missing"}) {
        CAlarmSound sound;
        sound.setFile(path.c_str());
        sound.play(false);
        EXPECT_FALSE(sound.isSounding()) << path;
        sound.play(true);
        EXPECT_FALSE(sound.isSounding()) << path;
        // The hold counts although nothing sounds, so the stop() that a caller makes later still
        // finds its match.
        EXPECT_EQ(1, sound.playCount()) << path;
        sound.stop();
        EXPECT_EQ(0, sound.playCount()) << path;
        EXPECT_FALSE(sound.isLooping()) << path;
    }
}

TEST_F(AlarmSoundTest, ChangingTheFileTakesEffectAtTheNextPlay) {
    CAlarmSound sound;
    sound.setFile((m_wav + ".missing").c_str());
    // This failed load must not stick: after setFile() names a good file, the next play has to
    // load that one.
    sound.play(false);
    EXPECT_FALSE(sound.isSounding());
    sound.setFile(m_wav.c_str());
    sound.play(false);
    ASSERT_TRUE(WaitUntil([&] { return playedSamples() >= kSampleCount; }, 30000));
    std::vector<int16_t> played = ReadSamples(m_output);
    EXPECT_EQ(Pattern()[0], played[0]);
}

// Without a usable driver (no sound card) the player falls back to SDL's
// dummy driver: the device opens and the sound runs. Run in a child
// process: the fallback is a process-wide choice.
TEST_F(AlarmSoundTest, PlaysOnTheDummyDriverWhenNoDriverWorks) {
    // In this style the child runs the test program afresh instead of continuing a fork, so it
    // does not inherit the SDL state of earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A failed expectation inside the child would not reach the parent, so the result travels as
    // the exit code: 0 only if the loop sounded and then stopped.
    EXPECT_EXIT(
        {
            setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
            CAlarmSound sound;
            sound.setFile(m_wav.c_str());
            sound.play(true);
            bool looping = sound.isSounding(); // a loop never runs out
            sound.stop();
            std::exit(looping && !sound.isSounding() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
