#include "CShmPicture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstring>
#include <fx.h>

#include "base/CStr.h"
#include "base/Log.h"

namespace {

// Set by the error handler while an attach is checked; user-interface thread only.
bool g_attachRefused = false;

int OnAttachError(Display*, XErrorEvent*) {
    g_attachRefused = true;
    return 0;
}

} // namespace

struct CShmPicture::State {
    FXApp* app = nullptr;
    bool refused = false; // shared memory cannot be used: the toolkit draws
    bool checked = false; // the window's visual was looked at
    Visual* visual = nullptr;
    GC gc = nullptr;
    XImage* image = nullptr;
    XShmSegmentInfo segment{};
    bool holdsPicture = false;

    Display* display() const { return app ? static_cast<Display*>(app->getDisplay()) : nullptr; }
    bool checkWindow(Window window);
    bool fit(int width, int height);
    bool attachMemory(size_t bytes);
    void dropImage(bool attached);
    void refuse(const char* why);
};

void CShmPicture::State::refuse(const char* why) {
    refused = true;
    CStr line;
    line.format("Camera pictures are drawn by the toolkit: %s", why);
    WriteLog(line.c_str());
}

// Pictures are written in the server's own pixel layout, which is known only
// for 24-bit true colour in 32-bit pixels.
bool CShmPicture::State::checkWindow(Window window) {
    checked = true;
    Display* dpy = display();
    XWindowAttributes attributes;
    if (!dpy || !XShmQueryExtension(dpy) || !XGetWindowAttributes(dpy, window, &attributes)) {
        refused = true; // a remote or plain server: nothing to report
        return false;
    }
    const Visual* v = attributes.visual;
    if (attributes.depth != 24 || v->c_class != TrueColor || v->red_mask != 0xff0000 ||
        v->green_mask != 0xff00 || v->blue_mask != 0xff) {
        refused = true;
        return false;
    }
    visual = attributes.visual;
    gc = XCreateGC(dpy, window, 0, nullptr);
    return true;
}

// Frees the image and its memory; the server lets go of it first when it
// was attached there.
void CShmPicture::State::dropImage(bool attached) {
    holdsPicture = false;
    if (!image)
        return;
    if (attached && display())
        XShmDetach(display(), &segment);
    if (segment.shmaddr)
        shmdt(segment.shmaddr);
    segment.shmaddr = nullptr;
    image->data = nullptr; // not the library's to free
    XDestroyImage(image);
    image = nullptr;
}

// An image per picture size, in memory the server reads directly.
bool CShmPicture::State::fit(int width, int height) {
    if (image && image->width == width && image->height == height)
        return true;
    dropImage(true);
    segment.shmaddr = nullptr;
    image = XShmCreateImage(display(), visual, 24, ZPixmap, nullptr, &segment, unsigned(width),
                            unsigned(height));
    if (!image || image->bits_per_pixel != 32 || image->byte_order != LSBFirst) {
        dropImage(false);
        refuse("the display's pixel layout is not the expected one");
        return false;
    }
    if (!attachMemory(size_t(image->bytes_per_line) * height)) {
        dropImage(false);
        return false;
    }
    return true;
}

// The segment is marked for removal as soon as both ends hold it (or it
// failed), so none is left behind whatever way the program ends.
bool CShmPicture::State::attachMemory(size_t bytes) {
    segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    void* memory = segment.shmid < 0 ? nullptr : shmat(segment.shmid, nullptr, 0);
    if (!memory || memory == reinterpret_cast<void*>(-1)) {
        CStr why;
        why.format("no shared memory for a picture (%s)", strerror(errno));
        if (segment.shmid >= 0)
            shmctl(segment.shmid, IPC_RMID, nullptr);
        refuse(why.c_str());
        return false;
    }
    segment.shmaddr = image->data = static_cast<char*>(memory);
    segment.readOnly = False;
    Display* dpy = display();
    g_attachRefused = false;
    XErrorHandler previous = XSetErrorHandler(OnAttachError);
    const bool attached = XShmAttach(dpy, &segment) && (XSync(dpy, False), !g_attachRefused);
    XSetErrorHandler(previous);
    shmctl(segment.shmid, IPC_RMID, nullptr);
    if (!attached)
        refused = true; // a server on another machine: the usual way is right there
    return attached;
}

CShmPicture::CShmPicture(FXApp* app) : m_state(new State) {
    m_state->app = app;
}

CShmPicture::~CShmPicture() {
    release();
}

bool CShmPicture::take(unsigned long window, const uint32_t* colours, int width, int height) {
    State& s = *m_state;
    if (s.refused || width <= 0 || height <= 0 || !window || !s.display())
        return false;
    if (!s.checked && !s.checkWindow(window))
        return false;
    if (!s.fit(width, height))
        return false;
    for (int y = 0; y < height; ++y)
        memcpy(s.image->data + size_t(y) * s.image->bytes_per_line, colours + size_t(y) * width,
               size_t(width) * sizeof(uint32_t));
    s.holdsPicture = true;
    return true;
}

// The server has read the picture when the call returns, so the next one
// can be written into the same memory.
bool CShmPicture::put(unsigned long window, int left, int top) {
    State& s = *m_state;
    Display* dpy = s.display();
    if (!s.holdsPicture || !window || !dpy)
        return false;
    XShmPutImage(dpy, window, s.gc, s.image, 0, 0, left, top, unsigned(s.image->width),
                 unsigned(s.image->height), False);
    XSync(dpy, False);
    return true;
}

void CShmPicture::release() {
    State& s = *m_state;
    s.dropImage(true);
    if (s.gc && s.display())
        XFreeGC(s.display(), s.gc);
    s.gc = nullptr;
    s.checked = false;
}
