/*
 * Plays a help desk that takes file uploads and tickets. An upload is stored under a new token,
 * and a ticket may then name that token, so uploads have to come before the ticket that refers to
 * them. Both lists are public for tests to read, and the two static summaries shorten a recorded
 * request without touching this state.
 */
#include "FakeHelpDesk.h"

#include <QCryptographicHash>
#include <algorithm>

namespace {

using json = nlohmann::json;

FakeReply invalid(const std::string &description) {
    return FakeReply::json(422, {{"error", "RecordInvalid"}, {"description", description}});
}

// The tests run in this order because indexing a const JSON object with a missing key is
// undefined; contains() must have confirmed the key first.
bool isText(const json &object, const char *key) {
    return object.is_object() && object.contains(key) && object[key].is_string();
}

}  // namespace

std::optional<FakeReply> FakeHelpDesk::handle(const FakeRequest &request) {
    if (request.path == requestsPath()) return createTicket(request);
    if (request.path == uploadsPath()) return upload(request);
    return std::nullopt;
}

FakeReply FakeHelpDesk::createTicket(const FakeRequest &request) {
    if (request.method != "POST") return FakeReply::empty(405);
    // A body that is not JSON parses to a discarded value, which is no object, and so ends in the
    // same 422 as a missing "request".
    const json body = request.json();
    if (!body.is_object() || !body.contains("request")) return invalid("no request");
    const json &ticket = body["request"];
    if (!ticket.is_object() || !ticket.contains("requester")) return invalid("no requester");
    const json &requester = ticket["requester"];
    if (!isText(requester, "name") || !isText(requester, "email")) {
        return invalid("the requester needs a name and an e-mail address");
    }
    if (!isText(ticket, "subject") || !ticket.contains("comment") ||
        !isText(ticket["comment"], "body")) {
        return invalid("a ticket needs a subject and a comment");
    }
    // The check above has shown that the comment is an object, which value() needs, as it throws
    // on other types. Without "uploads" the loop runs over an empty array and the ticket passes.
    for (const json &token : ticket["comment"].value("uploads", json::array())) {
        // The type test comes first because get<std::string>() throws on a token that is not a
        // string.
        const bool known = token.is_string() &&
                           std::any_of(uploads.begin(), uploads.end(), [&](const Upload &upload) {
                               return upload.token.toStdString() == token.get<std::string>();
                           });
        if (!known) return invalid("an upload token is unknown");
    }
    // Reached only when all checks have passed, so a refused ticket is neither listed nor uses up
    // a number. The first accepted ticket gets id 17, the next 18.
    tickets.append(request);
    const qint64 id = m_nextTicket++;
    return FakeReply::json(201, {{"request",
                                  {{"id", id},
                                   {"requester_id", 42},
                                   {"subject", ticket["subject"]},
                                   {"status", "new"},
                                   {"description", ticket["comment"]["body"]}}}});
}

FakeReply FakeHelpDesk::upload(const FakeRequest &request) {
    if (request.method != "POST") return FakeReply::empty(405);
    const auto fileName = request.queryValue(QStringLiteral("filename"));
    if (!fileName || fileName->isEmpty()) {
        return FakeReply::json(400, {{"error", "filename is missing"}});
    }
    // The limit itself is still accepted: 52428800 bytes pass, one more gets 413.
    if (request.body.size() > maxUploadBytes) {
        return FakeReply::json(413, {{"error", "the file is too large"}});
    }
    // Tokens count up from "upload-token-1"; refused uploads return earlier and take no number.
    const QString token = QStringLiteral("upload-token-%1").arg(m_nextUpload++);
    uploads.append({*fileName, request.body, token});
    return FakeReply::json(
        201, {{"upload",
               {{"token", token.toStdString()},
                {"attachment",
                 {{"file_name", fileName->toStdString()}, {"size", request.body.size()}}}}}});
}

// Gives an empty object when the body holds no request object, so a caller can log any request
// without checking it first.
json FakeHelpDesk::summary(const FakeRequest &request) {
    const json body = request.json();
    if (!body.is_object() || !body.contains("request") || !body["request"].is_object()) {
        return json::object();
    }
    json ticket = body["request"];
    json fields = json::object();
    for (const json &field : ticket.value("custom_fields", json::array())) {
        // Entries without both an id and a value are skipped. If two fields share an id, the later
        // one wins.
        if (!field.is_object() || !field.contains("id") || !field.contains("value")) continue;
        // dump() turns a numeric id into its bare digits, the form compared below; a string id
        // would keep its quotes.
        const std::string id = field["id"].dump();
        // The log field: the application's in-memory log.
        fields[id] = id == "360006265338" && field["value"].is_string()
                         ? json(field["value"].get<std::string>().size())
                         : field["value"];
    }
    // Replaces the array with the map, so the result has "custom_fields" even if the ticket had
    // none.
    ticket["custom_fields"] = fields;
    return ticket;
}

json FakeHelpDesk::uploadSummary(const FakeRequest &request) {
    return {
        {"file_name",
         request.queryValue(QStringLiteral("filename")).value_or(QString()).toStdString()},
        {"size", request.body.size()},
        {"sha256",
         QCryptographicHash::hash(request.body, QCryptographicHash::Sha256).toHex().toStdString()}};
}

// Forgets the stored tokens, so a ticket naming an old one is refused afterwards. The counters run
// on, and new tokens therefore differ from the old ones.
void FakeHelpDesk::clear() {
    tickets.clear();
    uploads.clear();
}
