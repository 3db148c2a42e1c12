#pragma once

#include "api/model/ClientVersion.h"

class KeyedDecodingContainer;

// The lowest client version the service still accepts.
struct MinVersion {
    ClientVersion mac;

    // "mac_7" is a required text, read in the text form of ClientVersion.
    static MinVersion decode(const KeyedDecodingContainer &container);
};
