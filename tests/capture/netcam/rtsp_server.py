"""An RTSP server on 127.0.0.1 (GStreamer) serving a live H.264 test picture
at rtsp://127.0.0.1:PORT/cam, shared by every client.

Usage: rtsp_server.py PORT WIDTH HEIGHT FPS [USER PASSWORD]
       rtsp_server.py PORT --file PATH [SMALL_PATH]
With USER and PASSWORD, clients must log in (basic authentication). With
--file, the H.264 stream of an MP4 file is sent as it was encoded, to each
client from its start: its SPS and PPS only once, in the session description,
never again in the stream. SMALL_PATH is served the same way at
rtsp://127.0.0.1:PORT/small, as a camera's second stream.
"""
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402


def live_picture(width, height, fps):
    return ("( videotestsrc is-live=true pattern=ball "
            f"! video/x-raw,width={width},height={height},framerate={fps}/1 "
            f"! x264enc tune=zerolatency speed-preset=ultrafast key-int-max={fps} "
            "! rtph264pay name=pay0 pt=96 config-interval=1 )")


def encoded_file(path):
    return (f"( filesrc location={path} ! qtdemux ! h264parse "
            "! rtph264pay name=pay0 pt=96 config-interval=0 )")


def main():
    port = sys.argv[1]
    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(port)
    factory = GstRtspServer.RTSPMediaFactory()
    if sys.argv[2] == "--file":
        factory.set_launch(encoded_file(sys.argv[3]))
    else:
        factory.set_launch(live_picture(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])))
    # A shared file is seeked back to its start by every client that joins:
    # the others jump back too, and now and then the server aborts on an
    # assertion in its stream linking.
    factory.set_shared(sys.argv[2] != "--file")
    if len(sys.argv) > 6 and sys.argv[2] != "--file":
        auth = GstRtspServer.RTSPAuth()
        token = GstRtspServer.RTSPToken()
        token.set_string(GstRtspServer.RTSP_TOKEN_MEDIA_FACTORY_ROLE, "viewer")
        auth.add_basic(GstRtspServer.RTSPAuth.make_basic(sys.argv[5], sys.argv[6]), token)
        server.set_auth(auth)
        permissions = GstRtspServer.RTSPPermissions()
        permissions.add_permission_for_role("viewer", "media.factory.access", True)
        permissions.add_permission_for_role("viewer", "media.factory.construct", True)
        factory.set_permissions(permissions)
    server.get_mount_points().add_factory("/cam", factory)
    if sys.argv[2] == "--file" and len(sys.argv) > 4:
        small = GstRtspServer.RTSPMediaFactory()
        small.set_launch(encoded_file(sys.argv[4]))
        server.get_mount_points().add_factory("/small", small)
    if server.attach(None) == 0:
        sys.exit("the RTSP server can not listen on port " + port)
    print("ready", flush=True)
    GLib.MainLoop().run()


main()
