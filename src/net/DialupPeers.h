#pragma once

#include <vector>

#include "base/CStr.h"

// Where pppd keeps its peer files, one per dial-up connection.
constexpr const char* kDefaultPeersFolder = "/etc/ppp/peers";

// The names of the dial-up connections: the regular files of the peers
// folder, sorted by name, without hidden files and editor backups. Empty
// when the folder is missing or unreadable.
std::vector<CStr> ListDialupPeers(const char* folder);
