#pragma once

#include <cstdint>
#include <memory>

namespace FX {
class FXApp;
}

// Camera pictures put on a window through memory shared with the X server:
// no conversion by the toolkit and no copy through the server's socket,
// which is most of what showing thirty pictures a second costs. Only for a
// server on this machine with a 24-bit true-colour window; elsewhere it
// says no once, and the toolkit draws. User-interface thread only.
class CShmPicture {
  public:
    explicit CShmPicture(FX::FXApp* app = nullptr);
    ~CShmPicture();
    CShmPicture(const CShmPicture&) = delete;
    CShmPicture& operator=(const CShmPicture&) = delete;

    // Keeps a picture of display colours (base/DisplayColour.h, the
    // server's own layout) for the window. False when shared memory cannot be used for it.
    bool take(unsigned long window, const uint32_t* colours, int width, int height);
    // Puts the kept picture into the window with its top-left corner at
    // left, top. False when there is none.
    bool put(unsigned long window, int left = 0, int top = 0);
    // Gives the shared memory back while the display is still open.
    void release();

  private:
    struct State;
    std::unique_ptr<State> m_state;
};
