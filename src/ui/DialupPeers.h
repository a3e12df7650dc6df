#pragma once

// The peers list lives with the dial-up code.
#include "net/DialupPeers.h"
