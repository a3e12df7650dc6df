#pragma once

#include "base/CStr.h"

struct AVBSFContext;
struct AVPacket;
struct AVStream;

// Puts a camera's packets in the form that plays from any key frame on its
// own: the codec's setup data (H.264 SPS/PPS, the MPEG-4 VOL header) rides
// in front of every key frame, and H.264 comes as Annex B start codes.
// Streams that need none of this pass through untouched.
class CPacketFilter {
  public:
    CPacketFilter();
    ~CPacketFilter();
    CPacketFilter(const CPacketFilter&) = delete;
    CPacketFilter& operator=(const CPacketFilter&) = delete;

    // Builds the filters the stream needs; false with the library's reason.
    bool open(const AVStream& stream, CStr& reason);
    void close();
    // The library's name of the filters in use; empty when packets pass as
    // they are.
    const char* chain() const { return m_chain; }

    // The packet to hand over: in itself when no filter is needed, else the
    // filtered one, valid until the next call or close. Null with the
    // reason when the filter refuses the packet.
    const AVPacket* filter(const AVPacket& in, CStr& reason);

  private:
    // Owned by the thread that reads the stream, like the whole input.
    AVBSFContext* m_filter = nullptr;
    AVPacket* m_out;
    const char* m_chain = "";
};
