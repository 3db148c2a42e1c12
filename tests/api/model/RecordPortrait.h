/*
 * Turns decoded servers and countries into single-line texts that can be compared as strings.
 * Small helpers format doubles, optional texts and optional numbers; the two overloads for the
 * records build on them, and the list function calls the matching overload for each item of a
 * decoding result.
 */
#pragma once

#include "api/model/Country.h"
#include "api/model/Server.h"

#include <QString>
#include <QStringList>
#include <bit>
#include <cstdint>
#include <optional>

// Every field of a decoded record in one line, doubles to the bit, so that two decodings of
// one text can be compared in full and a difference shows where it is.
namespace RecordPortrait {

// Prints the 64-bit pattern in hex, so 1.0 gives 3ff0000000000000. Unlike a comparison with ==,
// this tells 0.0 ("0") from -0.0 ("8000000000000000") and lets two NaNs with the same bits match.
inline QString bits(double value) {
    return QString::number(std::bit_cast<std::uint64_t>(value), 16);
}

// The quotes keep a present text that reads none apart from an absent one, and an empty text shows
// as two quotes.
inline QString text(const std::optional<QString> &value) {
    return value ? '"' + *value + '"' : QStringLiteral("none");
}

inline QString number(const std::optional<qint64> &value) {
    return value ? QString::number(*value) : QStringLiteral("none");
}

// The server must have a location, since it is dereferenced here. Texts are passed to one arg call
// together, so a percent sign inside a name is not taken for a later place marker.
inline QString of(const Server &s) {
    const GeoLocation &place = *s.location();
    QString out =
        QStringLiteral("id=%1 ip=%2 ipv6=%3 apiName=%4 displayName=%5 hostname=%6")
            .arg(s.id())
            .arg(s.ip(), text(s.ipv6()), s.apiName(), text(s.displayName()), s.hostname());
    out +=
        QStringLiteral(" place=%1/%2/%3/%4/%5/%6/%7/%8")
            .arg(place.countrycode, place.city, text(place.language), bits(place.distance),
                 bits(place.latitude), bits(place.longitude), bits(place.mapX), bits(place.mapY));
    out += QStringLiteral(" users=%1/%2 full=%3 section=%4")
               .arg(s.statistics().currentUsers)
               .arg(s.statistics().maxUsers)
               .arg(s.isFull())
               .arg(int(s.section()));
    // Configurations follow in list order, so a changed order also changes the line. The first arg
    // fills %1 and the eight texts fill %2 to %9; localdns is appended after them.
    for (const auto &c : s.configurations()) {
        out += QStringLiteral(" configuration=%1/%2/%3/%4/%5/%6/%7/%8/%9")
                   .arg(c.id)
                   .arg(c.name, rawValue(c.type), c.dns1, c.dns2, c.dns3, text(c.port),
                        text(c.clientdata), text(c.portrange))
                   .append('/' + text(c.localdns));
    }
    return out;
}

inline QString of(const Country &c) {
    return QStringLiteral(
               "id=%1 cached=%2 code=%3 max=%4 current=%5 distance=%6 name=%7 "
               "service=%8 full=%9")
        .arg(c.id())
        .arg(c.cached())
        .arg(c.countryCode(), number(c.maxUsers()), number(c.currentUsers()),
             c.distance() ? bits(*c.distance()) : QStringLiteral("none"), text(c.serviceName()),
             number(c.serviceId()))
        .arg(c.isFull())
        .append(QStringLiteral(" section=%1").arg(int(c.section())));
}

template <class Result>
QStringList ofList(const Result &result) {
    QStringList out;
    // An error becomes the first line, so two failed decodings are compared by their descriptions.
    if (result.error) out << QStringLiteral("error: ") + result.error->description();
    if (result.value) {
        for (const auto &item : *result.value) out << of(*item);
    }
    return out;
}

}  // namespace RecordPortrait
