/*
 * Plays a WAV file through SDL, once or as a loop that several holders share. play() and stop()
 * count the holders; start() loads the file into a SoundClip, opens a device for it and lets
 * FillAudio feed that device from SDL's audio thread. start(), openDevice() and closeDevice() take
 * no lock themselves and count on the caller holding m_lock.
 */
#include "CAlarmSound.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "base/Log.h"

// The loaded WAV and the read position of SDL's audio thread. While the
// device is open only the audio thread touches it, except under
// SDL_LockAudioDevice.
struct SoundClip {
    Uint8* data = nullptr;
    Uint32 length = 0;
    Uint32 position = 0;
    Uint8 silence = 0;
    bool loop = false;
    bool finished = false;

    ~SoundClip() {
        if (data)
            SDL_FreeWAV(data);
    }
};

namespace {

// Copies the clip into the device buffer, from the start again when looping;
// silence once a single play is over.
void FillAudio(void* userdata, Uint8* stream, int length) {
    auto* clip = static_cast<SoundClip*>(userdata);
    Uint32 wanted = static_cast<Uint32>(length);
    Uint32 written = 0;
    while (written < wanted && !clip->finished) {
        // An empty clip would keep this loop going for ever, so start() refuses one. With 100
        // bytes left of 1000 and 512 wanted, a looping clip copies 100 and then 412 from its
        // start; a single play copies 100 and leaves 412 to silence.
        if (clip->position == clip->length) {
            if (!clip->loop) {
                clip->finished = true;
                break;
            }
            clip->position = 0;
        }
        Uint32 count = std::min(clip->length - clip->position, wanted - written);
        std::memcpy(stream + written, clip->data + clip->position, count);
        clip->position += count;
        written += count;
    }
    std::memset(stream + written, clip->silence, wanted - written);
}

bool InitAudio() {
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

// Machines without a sound card still run: SDL's dummy driver swallows the sound.
bool InitDummyAudio() {
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
    return InitAudio();
}

bool IsDummyDriver() {
    const char* name = SDL_GetCurrentAudioDriver();
    return name && std::strcmp(name, "dummy") == 0;
}

} // namespace

CAlarmSound::CAlarmSound() = default;

CAlarmSound::~CAlarmSound() {
    CAutoLock lock(m_lock);
    closeDevice();
    if (m_audioReady)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void CAlarmSound::setFile(const char* path) {
    CAutoLock lock(m_lock);
    m_path = path;
    m_path.trim();
}

void CAlarmSound::play(bool repeat) {
    CAutoLock lock(m_lock);
    if (m_path.isEmpty())
        return;
    if (repeat) {
        ++m_playCount;
        if (m_looping)
            return;
        start(true);
        // Set even if start() could not play the file, so that holders stay counted and the next
        // play(true) does not load it again.
        m_looping = true;
        return;
    }
    if (!m_looping)
        start(false);
}

void CAlarmSound::stop() {
    CAutoLock lock(m_lock);
    // Without a loop there is no holder to release, so a single play runs on.
    if (!m_looping)
        return;
    if (--m_playCount > 0)
        return;
    closeDevice();
    m_playCount = 0;
    m_looping = false;
}

void CAlarmSound::reset() {
    CAutoLock lock(m_lock);
    closeDevice();
    m_playCount = 0;
    m_looping = false;
}

int CAlarmSound::playCount() {
    CAutoLock lock(m_lock);
    return m_playCount;
}

bool CAlarmSound::isLooping() {
    CAutoLock lock(m_lock);
    return m_looping;
}

bool CAlarmSound::isSounding() {
    CAutoLock lock(m_lock);
    if (!m_device)
        return false;
    SDL_LockAudioDevice(m_device);
    // The device stays open after a single play has ended, so the clip's flag has to tell. The
    // audio thread writes that flag, hence the device lock.
    bool sounding = !m_clip->finished;
    SDL_UnlockAudioDevice(m_device);
    return sounding;
}

// Replaces whatever plays now, as a new sound always does.
void CAlarmSound::start(bool loop) {
    closeDevice();
    auto* clip = new SoundClip;
    SDL_AudioSpec audioFormat;
    if (!SDL_LoadWAV(m_path.c_str(), &audioFormat, &clip->data, &clip->length) ||
        clip->length == 0) {
        CStr message;
        message.format("Alarm sound %s cannot be played: %s", m_path.c_str(), SDL_GetError());
        WriteLog(message.c_str());
        delete clip;
        return;
    }
    clip->loop = loop;
    clip->silence = audioFormat.silence;
    if (!openDevice(*clip, audioFormat)) {
        delete clip;
        return;
    }
    m_clip = clip;
    // A device opens paused, so FillAudio is first called after this, when m_clip is already set.
    SDL_PauseAudioDevice(m_device, 0);
}

bool CAlarmSound::openDevice(SoundClip& clip, SDL_AudioSpec& audioFormat) {
    if (!m_audioReady)
        m_audioReady = InitAudio() || InitDummyAudio();
    if (!m_audioReady)
        return false;
    audioFormat.callback = FillAudio;
    audioFormat.userdata = &clip;
    // No obtained format is asked for, so SDL converts for the hardware and FillAudio can copy the
    // WAV's bytes unchanged.
    m_device = SDL_OpenAudioDevice(nullptr, 0, &audioFormat, nullptr, 0);
    // A driver can start and still have no device to open; the subsystem is then restarted on the
    // dummy driver, unless that is already in use.
    if (!m_device && !IsDummyDriver()) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        m_audioReady = InitDummyAudio();
        if (m_audioReady)
            m_device = SDL_OpenAudioDevice(nullptr, 0, &audioFormat, nullptr, 0);
    }
    return m_device != 0;
}

void CAlarmSound::closeDevice() {
    // Closing waits for a running callback to return, so the clip may be deleted only afterwards.
    if (m_device)
        SDL_CloseAudioDevice(m_device);
    m_device = 0;
    delete m_clip;
    m_clip = nullptr;
}
