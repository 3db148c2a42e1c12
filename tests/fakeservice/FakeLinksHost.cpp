/*
 * Looks up a link record by the identifier at the end of the path. A record set by the test takes
 * precedence over the one defaultRecord() builds from the identifier and the origin, so
 * setOrigin() has to come before the first made-up record.
 */
#include "FakeLinksHost.h"

#include <QUrl>

// The id depends on the length alone: "support" has 7 characters and gets 107, as does any other
// identifier of that length.
nlohmann::json FakeLinksHost::defaultRecord(const QString &identifier) const {
    const std::string id = identifier.toStdString();
    const std::string origin = "https://" + m_origin.toStdString();
    return {
        {"id", 100 + identifier.size()},
        {"name", id},
        {"description", "a page of the service"},
        {"url", origin + "/pages/" + id},
        {"environment", "live"},
        {"parsedURL", origin + "/pages/" + id},
        {"en", nullptr},
        {"de", origin + "/de/pages/" + id},
    };
}

std::optional<FakeReply> FakeLinksHost::handle(const FakeRequest &request) {
    if (request.method != "GET" || !request.path.startsWith(pathPrefix())) return std::nullopt;
    // The identifier is decoded before the lookup, so the keys of records must be in plain,
    // unencoded form.
    const QString identifier =
        QUrl::fromPercentEncoding(request.path.mid(pathPrefix().size()).toUtf8());
    // Tested before the lookup, so a record stored as "unknown_link" is not served.
    if (identifier.isEmpty() || identifier == QLatin1String("unknown_link")) {
        return FakeReply::json(404, {{"error", "NOT FOUND"}});
    }
    const auto record = records.find(identifier);
    if (record != records.end()) return FakeReply::json(200, *record);
    return FakeReply::json(200, defaultRecord(identifier));
}
