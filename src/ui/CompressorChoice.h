#pragma once

#include <vector>

#include "record/CompressorCatalog.h"

// The compressor a DRIVER setting selects: the last one whose description
// equals it ignoring case; with an empty setting the first whose
// description contains "DivX"; otherwise the first. -1 for an empty list.
int ChooseCompressor(const std::vector<CompressorEntry>& compressors, const char* driver);
