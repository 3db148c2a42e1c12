/*
 * Builds servers from the service's JSON or from a saved favorite, and derives their load, texts
 * and sort order. Decoding is lenient for most scalars, which fall back to defaults, but strict
 * for the nested place and the configurations, whose failure ends the server's decoding. The place
 * and the statistics can each come from a nested object or from flat keys on the server itself,
 * with different rules for when the flat keys are used. A server starts with an empty place, which
 * later code fills or replaces.
 */
#include "api/model/Server.h"

#include "api/model/CanonicalText.h"
#include "api/model/DecodingError.h"
#include "api/model/FavoriteItem.h"
#include "api/model/KeyedDecodingContainer.h"

#include <limits>

namespace {
// Wide enough for any 64-bit count times 100.
__extension__ using Wide = __int128;
}  // namespace

// Gives the load in percent, cut toward zero: 1 of 3 users gives 33, and 3 of 2 gives 150, as
// nothing caps it at 100. A maximum of zero or less gives 0, which also keeps the division from a
// zero divisor.
qint64 Server::Statistics::load() const {
    if (maxUsers <= 0) return 0;
    // Widening comes before the multiplication, since a large 64-bit count times 100 would
    // overflow. The quotient can still exceed 64 bits, for example with a maximum of 1, hence the
    // clamps below.
    const Wide percent = Wide(currentUsers) * 100 / maxUsers;
    if (percent > std::numeric_limits<qint64>::max()) return std::numeric_limits<qint64>::max();
    if (percent < std::numeric_limits<qint64>::min()) return std::numeric_limits<qint64>::min();
    return qint64(percent);
}

Server::Statistics Server::Statistics::decode(const KeyedDecodingContainer &container) {
    Statistics statistics;
    statistics.currentUsers = container.requiredInteger("totalusers");
    statistics.maxUsers = container.requiredInteger("maxusers");
    return statistics;
}

Server::Configuration Server::Configuration::decode(const KeyedDecodingContainer &container) {
    Configuration configuration;
    configuration.id = container.decodeInt("id").value_or(0);
    configuration.name = container.decodeString("name").value_or(QString());
    // A missing or unrecognized type becomes none instead of failing the configuration.
    configuration.type = apiProtocolFromRawValue(container.decodeString("type").value_or(QString()))
                             .value_or(APIProtocol::none);
    configuration.dns1 = container.decodeString("dns1").value_or(QString());
    configuration.dns2 = container.decodeString("dns2").value_or(QString());
    configuration.dns3 = container.decodeString("dns3").value_or(QString());
    // From here on the reads are strict: a port sent as the number 443 throws, while a missing or
    // null one stays none.
    configuration.port = container.optionalText("port");
    configuration.clientdata = container.optionalText("clientdata");
    configuration.portrange = container.optionalText("portrange");
    configuration.localdns = container.optionalText("localdns");
    return configuration;
}

// Writes the members in the order of the assignments, which ordered_json keeps. The last four are
// left out when none, so decoding them again gives none and not an empty text.
nlohmann::ordered_json Server::Configuration::encode() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["id"] = id;
    json["name"] = name.toStdString();
    json["type"] = rawValue(type).toStdString();
    json["dns1"] = dns1.toStdString();
    json["dns2"] = dns2.toStdString();
    json["dns3"] = dns3.toStdString();
    if (clientdata) json["clientdata"] = clientdata->toStdString();
    if (port) json["port"] = port->toStdString();
    if (portrange) json["portrange"] = portrange->toStdString();
    if (localdns) json["localdns"] = localdns->toStdString();
    return json;
}

Server::Server(qint64 id, std::optional<QString> ipv6)
    : m_id(id), m_ipv6(std::move(ipv6)), m_location(std::make_shared<GeoLocation>()) {}

namespace {

// The place of a server that has no nested "location": its own flat keys.
std::shared_ptr<GeoLocation> flatPlace(const KeyedDecodingContainer &container) {
    // The country code and city are required, so a server with neither a nested place nor these
    // two keys fails to decode. An unreadable distance or coordinate becomes 0, which can't be
    // told from a real 0.
    auto place = std::make_shared<GeoLocation>();
    place->countrycode = container.requiredText("countrycode");
    place->city = container.requiredText("city");
    place->distance = container.decodeDouble("distance").value_or(0);
    place->latitude = container.decodeDouble("latitude").value_or(0);
    place->longitude = container.decodeDouble("longitude").value_or(0);
    return place;
}

// The nested statistics when they decode, else the flat "Max_Users" and "totalusers".
Server::Statistics statisticsOf(const KeyedDecodingContainer &container) {
    // Checked up front rather than caught: the flat fallback is common in the service's
    // lists, and most nested records decode.
    if (const auto nested = container.member("statistics"); nested && nested->isObject()) {
        const auto current = nested->member("totalusers");
        const auto maximum = nested->member("maxusers");
        // Both nested counts must be exact JSON integers. If one is missing or is a text such as
        // "12", both are taken from the flat keys, so the two sources never mix.
        if (current && maximum) {
            const auto currentUsers = current->exactInteger();
            const auto maxUsers = maximum->exactInteger();
            if (currentUsers && maxUsers) return {*currentUsers, *maxUsers};
        }
    }
    const auto maxUsers = container.decodeInt("Max_Users");
    // One unreadable flat count drops the other as well, leaving default statistics.
    if (!maxUsers) return {};
    const auto currentUsers = container.decodeInt("totalusers");
    if (!currentUsers) return {};
    return {*currentUsers, *maxUsers};
}

}  // namespace

std::shared_ptr<Server> Server::decode(const KeyedDecodingContainer &container) {
    // An id that can't be read becomes -1, unlike a configuration's, which becomes 0.
    const qint64 id = container.decodeInt("id").value_or(-1);
    auto server = std::make_shared<Server>(id, container.decodeString("ipv6"));
    server->m_apiName = container.decodeString("name").value_or(QString());
    server->m_displayName = container.decodeString("displayName");
    server->m_hostname = container.decodeString("dnsname").value_or(QString());
    server->m_ip = container.decodeString("ip").value_or(QString());
    // Flat keys serve just for a missing or null "location"; one that is present but malformed
    // throws.
    auto place = container.optionalNested<GeoLocation>("location");
    server->m_location = place ? std::move(*place) : flatPlace(container);
    server->m_statistics = statisticsOf(container);
    // A missing or null list becomes empty, but one failing configuration fails the server.
    server->m_configurations = container.optionalArray<Configuration>("configurations")
                                   .value_or(std::vector<Configuration>{});
    server->m_isFull = container.decodeBool("full").value_or(false);
    return server;
}

std::shared_ptr<Server> Server::fromFavorite(const FavoriteItem &item) {
    auto server = std::make_shared<Server>(item.id);
    server->m_apiName = item.name.value_or(QString());
    server->m_ip = item.ip.value_or(QString());
    // Writes straight into the place that the constructor made, so that pointer must not be null
    // here.
    server->m_location->countrycode = item.countryCode;
    return server;
}

// The place is shared with the caller, not copied, so later changes to it show in this server.
void Server::setLocation(std::shared_ptr<GeoLocation> location) {
    // A server always has a place; a null one would break countryCode().
    m_location = location ? std::move(location) : std::make_shared<GeoLocation>();
}

void Server::setConfigurations(std::vector<Configuration> configurations) {
    m_configurations = std::move(configurations);
}

QString Server::description() const {
    return QStringLiteral("Name: ") + name() + QStringLiteral(", IP: ") + m_ip +
           QStringLiteral(", Host: ") + m_hostname + QStringLiteral(", Location: ") + countryCode();
}

// Depends on the id alone: id 7 gives "Server:7", whatever the name or address.
QString Server::equatableString() const {
    return QStringLiteral("Server:") + QString::number(m_id);
}

// Orders by name alone. Servers with different ids but names that compare equal are equivalent
// here, so a std::set using this order would keep one of them.
bool Server::operator<(const Server &other) const {
    return CanonicalText::compare(name(), other.name()) < 0;
}
