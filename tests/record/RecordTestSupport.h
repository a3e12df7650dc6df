#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/FrameTypes.h"

// A 24-bit bottom-up frame header of the camera layout.
BITMAPINFOHEADER FrameHeader(int width, int height);

// Frame n of a moving scene with fine noise, so that every compressor has
// work and quality shows in the size.
std::vector<uint8_t> SyntheticFrame(int width, int height, int n);

// A fresh folder for this process's files, removed with its files at exit.
std::string TempPath(const char* name);

// Standard output of a shell command; its exit status in *status.
std::string RunCommand(const std::string& command, int* status = nullptr);

// ffprobe (errors only) with the given options on a file, CSV output
// without section names; rows split into fields.
std::vector<std::vector<std::string>> Ffprobe(const std::string& options, const std::string& path,
                                              int* status = nullptr);

std::vector<uint8_t> ReadFileBytes(const std::string& path);

// A decimal field of ffprobe's output; -1 when it holds none ("N/A").
long long ToNumber(const std::string& field);
