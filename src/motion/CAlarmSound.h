#pragma once

#include <cstdint>

#include "base/CCriticalSection.h"
#include "base/CStr.h"

struct SoundClip;
struct SDL_AudioSpec;

// The alarm sound player, one for the whole program and shared by every
// camera's alarm thread. A looping sound is kept alive by a play count: each
// camera in motion holds one count, and the sound stops when the last one
// lets go (or the operator resets it). Playback is asynchronous on SDL's
// audio thread. A file that cannot be loaded plays nothing; that is not an
// error for the caller.
class CAlarmSound {
  public:
    CAlarmSound();
    ~CAlarmSound();
    CAlarmSound(const CAlarmSound&) = delete;
    CAlarmSound& operator=(const CAlarmSound&) = delete;

    // The WAV file played from now on (blanks trimmed).
    void setFile(const char* path);
    // repeat: one more holder of the looping sound; the loop starts with the
    // first. Without repeat: the file once, unless a loop is running.
    void play(bool repeat);
    // One holder of the looping sound lets go; the last one stops it.
    void stop();
    // Silences everything and forgets every holder.
    void reset();

    int playCount();
    bool isLooping();
    // True while sound data (not silence) is being played.
    bool isSounding();

  private:
    void start(bool loop);
    void closeDevice();
    bool openDevice(SoundClip& clip, SDL_AudioSpec& audioFormat);

    CCriticalSection m_lock; // guards every field below
    CStr m_path;
    int32_t m_playCount = 0;
    bool m_looping = false;
    bool m_audioReady = false;   // the SDL audio subsystem is initialised
    uint32_t m_device = 0;       // open SDL audio device, 0 when none
    SoundClip* m_clip = nullptr; // read by SDL's audio thread while m_device is open
};
