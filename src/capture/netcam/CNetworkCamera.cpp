#include "CNetworkCamera.h"

// Stand-in until the real backend lands: every call fails.

struct CNetworkCamera::State {};

CNetworkCamera::CNetworkCamera(const char*) : m_state(new State) {}

CNetworkCamera::~CNetworkCamera() {
    delete m_state;
}

bool CNetworkCamera::open(CStr& reason) {
    reason = "not built yet";
    return false;
}

bool CNetworkCamera::probe(const char*, int, int32_t&, int32_t&, CStr& reason) {
    reason = "not built yet";
    return false;
}

bool CNetworkCamera::startStreaming(ISampleSink*) {
    return false;
}

bool CNetworkCamera::stopStreaming() {
    return false;
}

bool CNetworkCamera::getFormat(BITMAPINFOHEADER&, int64_t&) {
    return false;
}

bool CNetworkCamera::setFormat(const BITMAPINFOHEADER*, int64_t) {
    return false;
}

int CNetworkCamera::capabilityCount() {
    return 0;
}

bool CNetworkCamera::capability(int, CaptureCapability&) {
    return false;
}

bool CNetworkCamera::getPropertyRange(int, PropertyRange&) {
    return false;
}

bool CNetworkCamera::getProperty(int, int32_t&, int32_t&) {
    return false;
}

bool CNetworkCamera::setProperty(int, int32_t, int32_t) {
    return false;
}

bool CNetworkCamera::streamCode(FOURCC&) {
    return false;
}
