"""Clicks at a point of an X display again and again and times how long the
program there takes to answer each click by mapping a window (a menu pane
opening), then closes it with Escape. Talks to the X server itself (libX11
and the XTest extension through ctypes), so that nothing but the program's
answer lies between the click and the time taken.

Usage: click_probe.py X Y SECONDS [LIMIT_MS]
Prints one line per click ("click N at T s: M ms") and a summary; a click
not answered within 10 s counts as 10000 ms.
"""
import ctypes
import select
import sys
import time

MAP_NOTIFY, UNMAP_NOTIFY = 19, 18
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
ESCAPE_KEYSYM = 0xFF1B
GIVE_UP_S = 10.0

x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
x11.XPending.argtypes = [ctypes.c_void_p]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                      ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("click_probe: no display")
root = x11.XDefaultRootWindow(display)
x11.XSelectInput(display, root, SUBSTRUCTURE_NOTIFY_MASK)
fd = x11.XConnectionNumber(display)
event = ctypes.create_string_buffer(192)


def wait_for(kind, seconds):
    """True once an event of that kind came within the seconds given."""
    end = time.monotonic() + seconds
    while True:
        while x11.XPending(display):
            x11.XNextEvent(display, event)
            if ctypes.c_int.from_buffer(event).value == kind:
                return True
        left = end - time.monotonic()
        if left <= 0:
            return False
        select.select([fd], [], [], left)


def click(px, py):
    xtst.XTestFakeMotionEvent(display, -1, px, py, 0)
    xtst.XTestFakeButtonEvent(display, 1, 1, 0)
    xtst.XTestFakeButtonEvent(display, 1, 0, 0)
    x11.XFlush(display)


def escape():
    code = x11.XKeysymToKeycode(display, ESCAPE_KEYSYM)
    xtst.XTestFakeKeyEvent(display, code, 1, 0)
    xtst.XTestFakeKeyEvent(display, code, 0, 0)
    x11.XFlush(display)


def main():
    px, py, seconds = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
    limit_ms = float(sys.argv[4]) if len(sys.argv) > 4 else 100.0
    start = time.monotonic()
    times = []
    while time.monotonic() - start < seconds:
        while x11.XPending(display):
            x11.XNextEvent(display, event)
        clicked = time.monotonic()
        click(px, py)
        answered = wait_for(MAP_NOTIFY, GIVE_UP_S)
        took_ms = (time.monotonic() - clicked) * 1000 if answered else GIVE_UP_S * 1000
        times.append(took_ms)
        print(f"click {len(times)} at {clicked - start:.2f} s: {took_ms:.1f} ms", flush=True)
        escape()
        wait_for(UNMAP_NOTIFY, GIVE_UP_S)
        time.sleep(0.1)
    times.sort()
    over = sum(1 for t in times if t > limit_ms)
    print(f"{len(times)} clicks: median {times[len(times) // 2]:.1f} ms, "
          f"99th percentile {times[min(len(times) - 1, int(len(times) * 0.99))]:.1f} ms, "
          f"longest {times[-1]:.1f} ms, {over} over {limit_ms:.0f} ms")
    return 1 if over else 0


sys.exit(main())
