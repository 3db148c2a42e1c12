/*
 * Answers the client's API calls from accounts, tokens and server lists held in memory, which the
 * constructor fills with a fixed set of data. A request passes through gates in a fixed order: the
 * path prefix, the open status call, the consumer check, log-in and sign-up, and then the calls
 * that need a token. Tokens point to their account by user name, so the two maps must change
 * together. A log-in adds a token, which later requests are matched against and which the device
 * list and the device count are worked out from.
 */
#include "FakeApiV1.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <algorithm>

using json = nlohmann::json;

namespace {

const QString kPrefix = QStringLiteral("/mv/");
// Written without the prefix, because paths are compared after the prefix has been cut off.
const QString kAccessTokens = QStringLiteral("users/me/access_tokens");

FakeReply error(int status, const char *text) {
    return FakeReply::json(status, {{"error", text}});
}

// The request's parameters from wherever they travelled: query, form body or JSON body.
json parametersOf(const FakeRequest &request) {
    // Later sources overwrite earlier ones, so a body value wins over a query value of the same
    // name. Form fields are read only when the body is no JSON object. Query and form values
    // arrive as strings, while JSON values keep their type, which is why the readers below accept
    // both.
    json parameters = json::object();
    for (const auto &[key, value] : request.queryItems()) {
        parameters[key.toStdString()] = value.toStdString();
    }
    const json body = request.json();
    if (body.is_object()) {
        for (const auto &[key, value] : body.items()) parameters[key] = value;
    } else {
        for (const auto &[key, value] : request.formItems()) {
            parameters[key.toStdString()] = value.toStdString();
        }
    }
    return parameters;
}

// A missing key, a null, a boolean, an array and an object all give an empty string, so a caller
// that must tell missing from empty has to ask contains() itself. A JSON number becomes its
// digits: 1 and "1" both read as "1".
QString text(const json &parameters, const char *key) {
    const auto found = parameters.find(key);
    if (found == parameters.end()) return {};
    if (found->is_string()) return QString::fromStdString(found->get<std::string>());
    if (found->is_number()) return QString::fromStdString(found->dump());
    return {};
}

std::optional<int> integer(const json &parameters, const char *key) {
    const QString value = text(parameters, key);
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok ? std::optional<int>(number) : std::nullopt;
}

// The limit is sent as a string and the user count as a number; longServer() relies on that
// string. The full flag follows from the two: 250 users of 250 gives 1, 180 of 200 gives 0.
json serverRecord(int id, const char *name, const char *ip, const char *country, const char *city,
                  double latitude, double longitude, int users, int maxUsers) {
    return {{"id", id},
            {"name", name},
            {"dnsname", std::string(name) + ".marrowvane.net"},
            {"ip", ip},
            {"countrycode", country},
            {"city", city},
            {"distance", 420.5},
            {"latitude", latitude},
            {"longitude", longitude},
            {"Max_Users", std::to_string(maxUsers)},
            {"totalusers", users},
            {"full", users >= maxUsers ? 1 : 0}};
}

json location() {
    return {{"ip", "127.0.0.1"}, {"countryname", "Germany"}, {"countrycode", "DE"},
            {"city", "Berlin"},  {"latitude", 52.52},        {"longitude", 13.405}};
}

// An id that the table lacks still gets a record, under the name "feature", so a test may give a
// plan any number. Ids 23 and 35 are marked as not visible.
json featureRecords(const std::vector<int> &ids) {
    static const std::map<int, const char *> names = {{1, "ad_blocker"},
                                                      {2, "anti_malware"},
                                                      {3, "compressor"},
                                                      {4, "anti_tracking"},
                                                      {8, "https_everywhere"},
                                                      {23, "lock_client"},
                                                      {35, "banner_before_connect"}};
    json features = json::array();
    for (int id : ids) {
        const auto name = names.find(id);
        features.push_back({{"id", id},
                            {"enabled", 1},
                            {"visible", id == 23 || id == 35 ? 0 : 1},
                            {"internal_name", name != names.end() ? name->second : "feature"}});
    }
    return features;
}

}  // namespace

FakeApiV1::FakeApiV1() {
    // The fields not listed keep their defaults, so this account may hold five tokens and needs no
    // migration. Its user name doubles as its email address.
    accounts[kUsername] = Account{m_nextAccountId++, kUsername, kUsername, kPassword};

    // One server, us-nyc-01, is full on purpose of its numbers (250 of 250), so the filters that
    // leave out full servers have something to drop.
    servers = json::array({
        serverRecord(1021, "de-fra-01", "198.51.100.21", "DE", "Frankfurt", 50.11, 8.68, 37, 200),
        serverRecord(1022, "de-fra-02", "198.51.100.22", "DE", "Frankfurt", 50.11, 8.68, 180, 200),
        serverRecord(1031, "de-ber-01", "198.51.100.31", "DE", "Berlin", 52.52, 13.405, 12, 150),
        serverRecord(2011, "nl-ams-01", "198.51.100.41", "NL", "Amsterdam", 52.37, 4.9, 88, 250),
        serverRecord(3011, "us-nyc-01", "203.0.113.11", "US", "New York", 40.71, -74.0, 250, 250),
        serverRecord(3021, "us-lax-01", "203.0.113.21", "US", "Los Angeles", 34.05, -118.24, 99,
                     300),
        serverRecord(4011, "gb-lon-01", "203.0.113.41", "GB", "London", 51.51, -0.13, 140, 220),
    });
    // The totals are written out, not computed: DE has 200 + 200 + 150 = 550 places and 37 + 180 +
    // 12 = 229 users. A change to the servers above must be carried over here by hand. The lists
    // are stored under the filter numbers valid now, so changing a number in the filters later
    // does not move its list.
    countries[filters.generalCountriesAll] = json::array({
        {{"countrycode", "DE"},
         {"max_users", "550"},
         {"total_users", "229"},
         {"distance", 0.0},
         {"full", 0},
         {"type", 0}},
        {{"countrycode", "GB"},
         {"max_users", "220"},
         {"total_users", "140"},
         {"distance", 930.2},
         {"full", 0},
         {"type", 0}},
        {{"countrycode", "NL"},
         {"max_users", "250"},
         {"total_users", "88"},
         {"distance", 577.4},
         {"full", 0},
         {"type", 0}},
        {{"countrycode", "US"},
         {"max_users", "550"},
         {"total_users", "349"},
         {"distance", 6385.0},
         {"full", 0},
         {"type", 0}},
    });
    // These counts are numbers, whereas the general list above sends them as strings, so a reader
    // of both lists has to accept either type.
    countries[filters.downloadingCountriesAll] = json::array({
        {{"countrycode", "NL"}, {"max_users", 250}, {"total_users", 88}, {"full", 0}, {"type", 1}},
        {{"countrycode", "DE"}, {"max_users", 550}, {"total_users", 229}, {"full", 0}, {"type", 1}},
    });
    // The content id comes once as a number and once as a string, and these entries carry no user
    // counts.
    countries[filters.streamingCountriesAll] = json::array({
        {{"countrycode", "US"},
         {"name", "Netflix US"},
         {"content_id", 7},
         {"full", 0},
         {"type", 2}},
        {{"countrycode", "GB"},
         {"name", "BBC iPlayer"},
         {"content_id", "12"},
         {"full", 0},
         {"type", 2}},
    });
    // One entry of each type. Only the first names a server, and its id, address and name match a
    // record in the server list; the other two carry 0 as the server id.
    favorites = json::array({
        {{"server_id", 1031},
         {"ip", "198.51.100.31"},
         {"countryCode", "DE"},
         {"name", "de-ber-01"},
         {"type", 0}},
        {{"server_id", 0}, {"countryCode", "NL"}, {"type", 1}},
        {{"server_id", 0},
         {"countryCode", "US"},
         {"name", "Netflix US"},
         {"content_id", 7},
         {"type", 2}},
    });
    // Builds the status answer for the default origin, so that there is one even if nobody sets
    // another.
    setOrigin(m_origin);
}

void FakeApiV1::setOrigin(const QString &origin) {
    m_origin = origin;
    // The whole answer is replaced, so a change a test made to it earlier is lost; set the origin
    // first and adjust the status after. The origin is a host with an optional port and no scheme,
    // since the scheme is put in front of it below.
    status = {
        {"realip", "127.0.0.1"},
        {"required_client_versions", {{"mac_7", "7.0.0"}, {"win", "5.2.1"}}},
        {"status_update_interval", "1200"},
        {"phpapi", "1.48.2"},
        {"location", location()},
        {"consumer_configuration",
         {{"macos_settings",
           {{"captiveEndpoints",
             json::array({{{"url", "https://" + origin.toStdString() + "/hotspot-detect.html"},
                           {"expectedResponse",
                            "<HTML><HEAD><TITLE>Success</TITLE></HEAD><BODY>Success</BODY>"
                            "</HTML>"}}})}}}}},
    };
}

std::vector<FakeApiV1::Token> FakeApiV1::tokensOf(const QString &username) const {
    std::vector<Token> found;
    // The map is ordered by access token, so the copies come out in that order and not in the
    // order of the log-ins.
    for (const auto &[key, token] : tokens) {
        if (token.username == username) found.push_back(token);
    }
    return found;
}

json FakeApiV1::longServer(const json &flat) {
    // Regroups a flat list record into the nested form. A missing key falls back to its default,
    // but a key of the wrong type throws, so a record added by a test must keep the limit as a
    // string of digits: "200" becomes the number 200 here. The map position, language and
    // configuration are the same for every server.
    json result = {{"id", flat.value("id", 0)},
                   {"name", flat.value("name", "")},
                   {"dnsname", flat.value("dnsname", "")},
                   {"ip", flat.value("ip", "")},
                   {"location",
                    {{"countrycode", flat.value("countrycode", "")},
                     {"city", flat.value("city", "")},
                     {"language", "en"},
                     {"latitude", flat.value("latitude", 0.0)},
                     {"longitude", flat.value("longitude", 0.0)},
                     {"mapx", 412},
                     {"mapy", 133}}},
                   {"statistics",
                    {{"totalusers", flat.value("totalusers", 0)},
                     {"maxusers", std::stoi(flat.value("Max_Users", std::string("0")))}}},
                   {"configurations", json::array({{{"id", 1},
                                                    {"name", "IKEv2"},
                                                    {"type", "ipsec"},
                                                    {"dns1", "10.8.0.1"},
                                                    {"dns2", "10.8.0.2"},
                                                    {"dns3", ""},
                                                    {"port", "500"},
                                                    {"localdns", "10.8.0.1"}}})},
                   {"full", flat.value("full", 0)}};
    return result;
}

json FakeApiV1::userJson(const Account &account) const {
    // Counted from the tokens at each call, so a log-in or a revocation shows at once. With two
    // tokens held the answer says "2", as a string.
    const auto devices = static_cast<int>(tokensOf(account.username).size());
    return {
        {"id", account.id},
        {"user_name", account.username.toStdString()},
        {"user_email", account.email.toStdString()},
        {"active", 1},
        {"activateddevices", std::to_string(devices)},
        {"location", location()},
        {"subscription",
         {{"active", 1},
          {"days_left", 214},
          {"startdate", "2025-01-15 08:00:00"},
          {"enddate", "2026-01-15 08:00:00"},
          {"canceldate", nullptr},
          {"last_billing", {{"id", 99017}, {"amount", "59.99"}}},
          {"product",
           {{"id", "12"},
            {"displayname_localization",
             {{"strings",
               {{"en", "Premium 12 months"}, {"de", "Premium 12 Monate"}, {"fr", nullptr}}},
              {"default_string", "Premium"}}},
            {"plan",
             {{"id", 3},
              {"features", featureRecords(account.planFeatureIds)},
              {"features_ids", account.planFeatureIds},
              {"max_devices", account.maxDevices},
              {"free", 0}}},
            {"recurring", 1},
            {"months", "12"}}}}},
    };
}

// Has three outcomes: no valid consumer, a valid consumer without a token, or a valid consumer
// with the token it signed for. The caller decides which calls each may make.
FakeApiV1::Caller FakeApiV1::authenticate(const FakeRequest &request) const {
    // Picks out each name="value" pair wherever it stands in the header, so the order of the
    // fields and the separators between them do not matter.
    static const QRegularExpression pair(QStringLiteral(R"re((\w+)="([^"]*)")re"));
    const QString header = QString::fromUtf8(request.header("Authorization"));
    Caller caller;
    if (!header.startsWith(u"OAuth ")) return caller;

    std::map<QString, QString> fields;
    for (auto it = pair.globalMatch(header); it.hasNext();) {
        const auto match = it.next();
        fields[match.captured(1)] = match.captured(2);
    }
    // A field absent from the header reads as an empty string here and so fails the comparison.
    if (fields["oauth_version"] != u"1.0" || fields["oauth_signature_method"] != u"PLAINTEXT" ||
        fields["oauth_consumer_key"] != consumerKey) {
        return caller;
    }
    const QString signature = fields["oauth_signature"];
    const auto token = tokens.find(fields["oauth_token"]);
    // A PLAINTEXT signature is the two secrets joined by "&", which stands percent-encoded as
    // "%26" in the header. The values are not decoded, so the encoded form is compared: secrets
    // "cs" and "ts" must arrive as "cs%26ts".
    if (token != tokens.end() && signature == consumerSecret + "%26" + token->second.secret) {
        caller.consumerValid = true;
        // Points into the token map, so it holds only until that entry is erased.
        caller.token = &token->second;
        return caller;
    }
    // Without a token the second secret is empty and the signature ends at the separator, as in
    // "cs%26". A signature made with the secret of a token that is no longer held matches neither
    // form, so even the consumer counts as invalid then.
    caller.consumerValid = signature == consumerSecret + "%26";
    return caller;
}

std::pair<QString, QString> FakeApiV1::issueToken() {
    // Prepared pairs go first and leave the counter alone, so the made-up ones start from the same
    // value whether or not any were queued.
    if (!nextTokens.empty()) {
        auto next = nextTokens.front();
        nextTokens.pop_front();
        return next;
    }
    // Hashing a counter gives values that look random but repeat from run to run: the first token
    // is always the hash of "token-1", 40 hex digits long, and its secret is the first 32 digits
    // of another hash.
    const QByteArray seed = "token-" + QByteArray::number(++m_issued);
    const QString token =
        QString::fromLatin1(QCryptographicHash::hash(seed, QCryptographicHash::Sha1).toHex());
    const QString secret = QString::fromLatin1(
        QCryptographicHash::hash("secret-" + seed, QCryptographicHash::Sha1).toHex().left(32));
    return {token, secret};
}

std::optional<FakeReply> FakeApiV1::handle(const FakeRequest &request) {
    // No answer means that the path belongs to someone else, unlike the 404 at the end, which is
    // for unknown paths under this prefix.
    if (!request.path.startsWith(kPrefix)) return std::nullopt;
    const QString path = request.path.mid(kPrefix.size());
    const QByteArray &method = request.method;
    const Caller caller = authenticate(request);

    // The status answers anyone, as the real service's does: the connection check asks it
    // without credentials and looks for "realip" in it.
    if (method == "GET" && path == u"status") return FakeReply::json(200, status);
    if (!caller.consumerValid) return error(401, "INVALID CONSUMER KEY");
    // Log-in and sign-up stand before the token check because their callers have no token yet; a
    // valid consumer is enough.
    if (method == "POST" && path == u"oauth/access_token") return login(request, caller);
    if (method == "POST" && path == u"users") return createUser(request);

    if (!caller.token) return error(401, "NOT LOGGED IN");
    const Token &token = *caller.token;
    // Throws if the token's account is gone, so a test that removes or renames an account by hand
    // must treat its tokens likewise.
    const Account &account = accounts.at(token.username);

    if (path == u"users/me") {
        if (method == "GET") return FakeReply::json(200, userJson(account));
        if (method == "PUT") return updateUser(request, token);
    }
    if (method == "GET" && path == kAccessTokens) return devices(token);
    // The slash keeps the plain list path out of this branch; what follows it is the access token
    // to act on. Methods other than these two fall through to the 404.
    if (path.startsWith(kAccessTokens + '/')) {
        if (method == "PUT") return setFeatures(request, token, path);
        if (method == "DELETE") return revoke(token, path);
    }
    if (method == "GET" && path == u"users/me/authtoken") {
        return FakeReply::text(200, authToken.toUtf8());
    }
    if (method == "GET" && path == u"servers") return serverList(request);
    // Eight is the length of "servers/", which leaves the id.
    if (method == "GET" && path.startsWith(u"servers/")) return server(path.mid(8));
    return error(404, "NOT FOUND");
}

FakeReply FakeApiV1::login(const FakeRequest &request, const Caller &) {
    const json parameters = parametersOf(request);
    const auto account = accounts.find(text(parameters, "x_auth_username"));
    // An unknown user must be ruled out before the password is read through the iterator. All
    // three causes give the same answer.
    if (text(parameters, "x_auth_mode") != u"client_auth" || account == accounts.end() ||
        account->second.password != text(parameters, "x_auth_password")) {
        return error(401, "INVALID USERNAME OR PASSWORD");
    }
    // Comes before the reset, so an account awaiting migration keeps its tokens.
    if (account->second.migrationRequired) return FakeReply::empty(202);

    const QString username = account->first;
    if (text(parameters, "reset") == u"1") {
        // Runs before the limit is checked, so a log-in with a reset succeeds even when all
        // devices are taken. It may also erase the token that the caller was recognised by, so the
        // caller's token must not be read after this.
        std::erase_if(tokens, [&](const auto &entry) { return entry.second.username == username; });
    }
    // With the default limit of five, the fifth log-in still passes, as four tokens are held then,
    // and the sixth is refused.
    if (static_cast<int>(tokensOf(username).size()) >= account->second.maxDevices) {
        return error(400, "MAXIMUM ACTIVATIONS REACHED - UPGRADE REQUIRED");
    }

    const auto [token, secret] = issueToken();
    Token issued;
    issued.token = token;
    issued.secret = secret;
    issued.username = username;
    issued.machineName = text(parameters, "x_auth_machinename");
    issued.machineId = text(parameters, "x_auth_machineid");
    tokens[token] = issued;
    return FakeReply::json(200, {{"oauth_token", token.toStdString()},
                                 {"oauth_token_secret", secret.toStdString()},
                                 {"user_id", account->second.id}});
}

FakeReply FakeApiV1::createUser(const FakeRequest &request) {
    const json parameters = parametersOf(request);
    const QString username = text(parameters, "username");
    const QString password = text(parameters, "password");
    // The email address may be missing; only the name and password are required. No token is
    // issued, so the new user still has to log in.
    if (username.isEmpty() || password.isEmpty()) return error(400, "MISSING PARAMETERS");
    if (accounts.count(username)) return error(400, "USER ALREADY EXISTS");
    Account created{m_nextAccountId++, username, text(parameters, "useremail"), password};
    accounts[username] = created;
    return FakeReply::json(201, userJson(created));
}

FakeReply FakeApiV1::updateUser(const FakeRequest &request, const Token &token) {
    const json parameters = parametersOf(request);
    // Works on a copy, so a refusal further down leaves the stored account untouched, and the copy
    // outlives the erasure of the old entry during a rename.
    Account account = accounts.at(token.username);
    // The password changes only for a caller who knows the current one.
    if (parameters.contains("new_password") && !parameters.contains("old_password")) {
        return error(400, "OLD PASSWORD MISSING");
    }
    // A current password that is sent is checked even if no new one comes with it. A change of
    // email or user name alone needs none.
    if (parameters.contains("old_password") &&
        text(parameters, "old_password") != account.password) {
        return error(403, "OLD PASSWORD INCORRECT");
    }
    if (parameters.contains("new_password")) account.password = text(parameters, "new_password");
    if (parameters.contains("new_email")) account.email = text(parameters, "new_email");
    if (parameters.contains("new_username")) {
        const QString renamed = text(parameters, "new_username");
        // Sending one's own present name is no conflict; the entry is then erased and stored again
        // under the same key.
        if (renamed != account.username && accounts.count(renamed)) {
            return error(400, "USER ALREADY EXISTS");
        }
        accounts.erase(account.username);
        // The tokens follow the account to its new name, so its devices stay logged in. The copy
        // must still hold the old name during this loop, which is why it is renamed only
        // afterwards.
        for (auto &[key, held] : tokens) {
            if (held.username == account.username) held.username = renamed;
        }
        account.username = renamed;
    }
    accounts[account.username] = account;
    return FakeReply::json(200, userJson(account));
}

FakeReply FakeApiV1::setFeatures(const FakeRequest &request, const Token &token,
                                 const QString &path) {
    // The extra one skips the slash between the list path and the token.
    const auto target = tokens.find(path.mid(kAccessTokens.size() + 1));
    // A token of another account is answered like one that does not exist. The target need not be
    // the caller's own token, only one of the same account.
    if (target == tokens.end() || target->second.username != token.username) {
        return error(404, "NOT FOUND");
    }
    const json parameters = request.json();
    if (!parameters.is_object() || !parameters.contains("features_ids") ||
        !parameters["features_ids"].is_array()) {
        return error(400, "FEATURES MISSING");
    }
    // Collected apart first, so one id that is no integer refuses the call without changing the
    // token.
    std::vector<int> ids;
    for (const json &id : parameters["features_ids"]) {
        if (!id.is_number_integer()) return error(400, "FEATURES MISSING");
        ids.push_back(id.get<int>());
    }
    // Replaces the earlier list as a whole. An empty array is stored as an empty list, which
    // differs from the unset state of a token that never had this call.
    target->second.featureIds = ids;
    target->second.featuresMachineName = text(parameters, "machine_name");
    return FakeReply::json(200, {{"features_ids", ids}});
}

FakeReply FakeApiV1::revoke(const Token &token, const QString &path) {
    const auto target = tokens.find(path.mid(kAccessTokens.size() + 1));
    if (target == tokens.end() || target->second.username != token.username) {
        return error(404, "NOT FOUND");
    }
    // The erased entry may be the caller's own, in which case the token parameter refers to
    // nothing from here on and must not be used.
    tokens.erase(target);
    return FakeReply::empty(204);
}

FakeReply FakeApiV1::devices(const Token &token) const {
    json list = json::array();
    // The ids are given by position on each call, "101" for the first, so they shift when a device
    // before them is revoked or added.
    int id = 100;
    for (const Token &held : tokensOf(token.username)) {
        list.push_back(
            {{"id", std::to_string(++id)},
             {"token", held.token.toStdString()},
             {"machine_name", held.machineName.toStdString()},
             {"created", held.created.toStdString()},
             {"consumer",
              {{"name", "Quorlin VPN"}, {"device_type", held.deviceType.toStdString()}}}});
    }
    return FakeReply::json(200, list);
}

FakeReply FakeApiV1::serverList(const FakeRequest &request) const {
    const json parameters = parametersOf(request);
    const std::optional<int> filter = integer(parameters, "filter");
    // A filter that is absent or no integer gives every server, full ones included.
    if (!filter) return FakeReply::json(200, servers);
    if (const auto list = countries.find(*filter); list != countries.end()) {
        return FakeReply::json(200, list->second);
    }
    if (*filter == filters.defaultFavorites) return FakeReply::json(200, favorites);

    const QString country = text(parameters, "filter_country");
    json found = json::array();
    for (const json &candidate : servers) {
        // The country code must match in case too; a code that no server has gives an empty list
        // with status 200.
        if (!country.isEmpty() &&
            QString::fromStdString(candidate.value("countrycode", "")) != country) {
            continue;
        }
        const bool full = candidate.value("full", 0) == 1;
        // Only the per-country list keeps full servers: for US, filter 50 gives 3011 and 3021,
        // while 45 gives just 3021. A number that no filter has is treated like the candidate
        // lists.
        if (*filter != filters.generalServersPerCountry && full) continue;
        found.push_back(candidate);
    }
    if (*filter == filters.smartServersCandidates) {
        // The least busy servers come first and three are kept. The built-in data give 1031, 1021
        // and 2011, with 12, 37 and 88 users.
        std::sort(found.begin(), found.end(), [](const json &a, const json &b) {
            return a.value("totalusers", 0) < b.value("totalusers", 0);
        });
        // The size check is needed because the iterator would otherwise run past the end of a
        // shorter list.
        if (found.size() > 3) found.erase(found.begin() + 3, found.end());
    }
    return FakeReply::json(200, found);
}

FakeReply FakeApiV1::server(const QString &id) const {
    for (const json &candidate : servers) {
        // Compared as text, so "01021" does not find server 1021, and an id that is no number
        // simply ends in the 404.
        if (QString::number(candidate.value("id", -1)) == id) {
            return FakeReply::json(200, longServer(candidate));
        }
    }
    return error(404, "NOT FOUND");
}
