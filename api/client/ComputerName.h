#pragma once

#include <QString>

// The computer's name as its user gave it: systemd's pretty host name (hostnamed's
// "PrettyHostname" on the system bus), else the host name. The bus is asked once, without
// waiting for the answer; until it is in, and when there is none, the host name stands.
//
//     ComputerName::prefetch();           // early, e.g. when the API facade is made
//     ...
//     const QString name = ComputerName::current();
//
// Used from the main thread only.
class ComputerName final {
public:
    ComputerName() = delete;

    // Starts the one read of the pretty name; later calls do nothing.
    static void prefetch();
    // The pretty name when the bus has given a non-empty one, else the host name.
    static QString current();
    // Whether the bus has answered (with a name or with an error).
    static bool isSettled();
};
