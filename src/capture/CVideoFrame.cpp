/*
 * A new frame record starts with its time and header zeroed.
 */
#include "CVideoFrame.h"

CVideoFrame::CVideoFrame() : time{}, header{} {}
