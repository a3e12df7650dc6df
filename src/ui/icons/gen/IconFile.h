#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes bytes as the whole file at path; false when any step fails.
bool WriteIconFile(const std::string& path, const std::vector<uint8_t>& bytes);
