#pragma once

#include <QString>

// What the user reads when libcurl can't be loaded: the program is incomplete and says what to
// install, rather than that the network is down. The session and the sign-in screen both show it.
QString httpLibraryMissingMessage();
