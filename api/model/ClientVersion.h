#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

class KeyedDecodingContainer;

// A dotted version number, compared by major, minor and revision; the build takes no part
// in comparisons.
struct ClientVersion {
    qint64 major = 0;
    qint64 minor = 0;
    qint64 revision = 0;
    std::optional<qint64> build;

    // The text form: leading and trailing "b" letters are dropped, the rest split at ".",
    // each component read as a whole number (0 when it is none), missing components 0. The
    // build is always set (0 without a fourth component); further components are ignored.
    static ClientVersion fromText(const QString &text);
    // The object form: "major", "minor", "revision" required, "build" optional, all strict.
    static ClientVersion decode(const KeyedDecodingContainer &container);
    // This program's own version, in the text form.
    static std::optional<ClientVersion> bundleVersion();

    // Not lower than `minimum`.
    bool isValid(const ClientVersion &minimum) const { return !(*this < minimum); }

    bool operator<(const ClientVersion &other) const;
    bool operator==(const ClientVersion &other) const;
    bool operator>(const ClientVersion &other) const { return other < *this; }
    bool operator<=(const ClientVersion &other) const { return !(other < *this); }
    bool operator>=(const ClientVersion &other) const { return !(*this < other); }
};
