#pragma once

#include <string>
#include <vector>

// A record of many events written straight into a database the record
// itself made: event i on camera i % cameras, starting spacing_s after the
// one before (local time, from firstLocal "YYYY-MM-DD HH:MM:SS"), each with a
// picture and a clip (paths under folder, no file made) and a mail sent.
bool FillEventRecord(const std::string& path, int count, const std::vector<std::string>& cameras,
                     const std::string& firstLocal, int spacing_s, const std::string& folder);
