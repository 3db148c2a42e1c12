/*
 * Talks to the help desk's ticket and upload interfaces and turns each reply into either a result
 * or a ZendeskError. createTicket() and uploadFile() build a request, pass it to the local send(),
 * which logs the outcome, and hand the reply to parseTicketResponse() or parseUploadResponse().
 * Each path through these two parsers calls the completion once. The ticket decoding helpers
 * signal bad data by throwing, and parseTicketResponse() turns the exception into an error. Where
 * an error quotes the reply's body, the place where the quote begins is kept, so that
 * logDescription() can treat it apart from the program's own words.
 */
#include "app/feedback/Zendesk.h"

#include "app/core/support/LocalizedString.h"
#include "app/core/support/MVConstants.h"
#include "platform/http/HttpClient.h"
#include "platform/http/HttpRequest.h"
#include "platform/input/OutsideJson.h"
#include "platform/log/Log.h"
#include "platform/log/LogText.h"

#include <QStringDecoder>
#include <QUrlQuery>
#include <limits>

static const Log zendeskLog("Zendesk");

namespace {

using json = nlohmann::json;

const QString kNoTicketData = QStringLiteral("Could not create ticket with this input parameters");
const QString kNoTicket = QStringLiteral("Could not create ticket. Response: ");
const QString kNoUploadData =
    QStringLiteral("Could not upload the file: the help desk sent no answer");
const QString kNoUpload = QStringLiteral("Could not upload the file. Response: ");

// Treats a null value like an absent key. The result refers into the object passed in, so it is
// valid only as long as that object lives.
const json &member(const json &object, const char *key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        throw ZendeskDecodingError(std::string("required key \"") + key + "\" is missing");
    }
    return *found;
}

// Accepts whole JSON numbers that fit qint64; 12.0 and "12" are refused. The library keeps
// non-negative numbers unsigned, and get() would wrap one that is too large: 9223372036854775808
// would come out negative, so the value is compared with the maximum first.
qint64 integer(const json &object, const char *key) {
    const json &value = member(object, key);
    const bool fits =
        value.is_number_integer() &&
        (!value.is_number_unsigned() ||
         value.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<qint64>::max()));
    if (!fits) throw ZendeskDecodingError(std::string("\"") + key + "\" is not a 64-bit integer");
    return value.get<qint64>();
}

// All three members are required, although the record keeps them optional.
ZendeskTicket decodeTicket(const json &object) {
    if (!object.is_object()) throw ZendeskDecodingError("\"request\" is not an object");
    ZendeskTicket ticket;
    const json &subject = member(object, "subject");
    if (!subject.is_string()) throw ZendeskDecodingError("\"subject\" is not a text");
    ticket.subject = QString::fromStdString(subject.get<std::string>());
    ticket.identifier = integer(object, "id");
    ticket.requesterUserId = integer(object, "requester_id");
    return ticket;
}

// The body as UTF-8 text, or a description of the bytes when they aren't UTF-8.
QString bodyText(const QByteArray &body) {
    // Stateless makes a sequence cut off at the end count as an error too. The error flag is only
    // set once the text has been converted, hence hasError() after the assignment to a QString.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (decoder.hasError()) return QStringLiteral("%1 bytes").arg(body.size());
    return text;
}

HttpHeaders jsonHeaders() {
    return {{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
            {QStringLiteral("Accept"), QStringLiteral("application/json")}};
}

// The request is never logged whole: the body holds the user's report and address.
void send(const HttpRequest &request, std::function<void(const HttpResponse &)> onReply) {
    const QByteArray method = HttpRequest::methodName(request.method);
    // For an upload the query holds the name of the user's file, so it stays out of the log.
    const QString address = request.url.toString(QUrl::RemoveQuery);
    // Method and address are copied into the callback because the request may be gone when the
    // reply arrives.
    HttpClient::shared().send(
        request, [method, address, onReply = std::move(onReply)](const HttpResponse &response) {
            if (response.isTransportFailure()) {
                zendeskLog.info(QStringLiteral("%1 %2 failed: %3")
                                    .arg(QString::fromLatin1(method), address, response.errorText));
            } else {
                zendeskLog.info(QStringLiteral("%1 %2: %3")
                                    .arg(QString::fromLatin1(method), address)
                                    .arg(response.status));
            }
            onReply(response);
        });
}

}  // namespace

// These are the texts sent in the ticket-type field. zendeskTicketType() reads them back through
// this same function, so a changed text needs changing only here.
QString rawValue(ZendeskTicketType type) {
    switch (type) {
        case ZendeskTicketType::feedback:
            return QStringLiteral("Feedback");
        case ZendeskTicketType::bug:
            return QStringLiteral("Bug");
        case ZendeskTicketType::suggestion:
            return QStringLiteral("Suggestion");
    }
    return QStringLiteral("Feedback");
}

const std::array<ZendeskTicketType, 3> &allZendeskTicketTypes() {
    static const std::array<ZendeskTicketType, 3> types = {
        ZendeskTicketType::feedback, ZendeskTicketType::bug, ZendeskTicketType::suggestion};
    return types;
}

// The comparison is exact: "Bug" gives the type, "bug" gives none.
std::optional<ZendeskTicketType> zendeskTicketType(const QString &text) {
    for (ZendeskTicketType type : allZendeskTicketTypes()) {
        if (rawValue(type) == text) return type;
    }
    return std::nullopt;
}

qint64 rawValue(ZendeskCustomFields field) {
    return static_cast<qint64>(field);
}

// An enumerator that zendeskCustomFields() should find has to be listed here. The size counts too:
// with fewer entries than 18 the rest of the array would be filled with the value 0.
const std::array<ZendeskCustomFields, 18> &allZendeskCustomFields() {
    using F = ZendeskCustomFields;
    static const std::array<ZendeskCustomFields, 18> fields = {F::operatingSystemInternal,
                                                               F::operatingSystem,
                                                               F::operatingSystem2,
                                                               F::firewall,
                                                               F::antiSpyWare,
                                                               F::antiVirus,
                                                               F::productVersion,
                                                               F::productName,
                                                               F::userName,
                                                               F::mvUserName,
                                                               F::name,
                                                               F::userId,
                                                               F::ipconfig,
                                                               F::routingTable,
                                                               F::mtr,
                                                               F::cpu,
                                                               F::ticketType,
                                                               F::vpnLog};
    return fields;
}

// Checks the number against the list instead of casting it, since a cast would accept an id that
// no field has.
std::optional<ZendeskCustomFields> zendeskCustomFields(qint64 id) {
    for (ZendeskCustomFields field : allZendeskCustomFields()) {
        if (rawValue(field) == id) return field;
    }
    return std::nullopt;
}

// An absent or null "request" is no error and leaves the wrapper empty, which
// parseTicketResponse() reports together with the body. A "request" that is there but malformed
// throws.
ZendeskTicketWrapper ZendeskTicketWrapper::decode(const json &document) {
    if (!document.is_object()) {
        throw ZendeskDecodingError("the reply is not a JSON object");
    }
    ZendeskTicketWrapper wrapper;
    const auto found = document.find("request");
    if (found != document.end() && !found->is_null()) wrapper.request = decodeTicket(*found);
    return wrapper;
}

// Members without a value are left out, not written as null. decode() demands all three, so a
// partly filled ticket doesn't survive the round trip.
json ZendeskTicketWrapper::encode() const {
    json document = json::object();
    if (!request) return document;
    json ticket = json::object();
    if (request->subject) ticket["subject"] = request->subject->toStdString();
    if (request->identifier) ticket["id"] = *request->identifier;
    if (request->requesterUserId) ticket["requester_id"] = *request->requesterUserId;
    document["request"] = ticket;
    return document;
}

QString Zendesk::baseUrl() {
    return MVConstants::helpDeskUrl();
}

json Zendesk::customFieldsJson(const QList<ZendeskCustomField> &fields) {
    // Starts as an array so that an empty list gives [] and not null.
    json list = json::array();
    for (const ZendeskCustomField &field : fields) {
        list.push_back({{"id", rawValue(field.key)}, {"value", field.value.toStdString()}});
    }
    return list;
}

// Missing texts and fields become empty ones: no message sends an empty "body", no custom fields
// send []. The "uploads" key appears only when there are tokens.
json Zendesk::ticketBody(const QString &name, const QString &email, const QString &subject,
                         const std::optional<QString> &message,
                         const std::optional<QList<ZendeskCustomField>> &customFields,
                         const QStringList &uploads) {
    json comment = {{"body", message.value_or(QString()).toStdString()}};
    if (!uploads.isEmpty()) {
        json tokens = json::array();
        for (const QString &token : uploads) tokens.push_back(token.toStdString());
        comment["uploads"] = tokens;
    }
    return {{"request",
             {{"requester", {{"name", name.toStdString()}, {"email", email.toStdString()}}},
              {"subject", subject.toStdString()},
              {"comment", comment},
              {"custom_fields",
               customFieldsJson(customFields.value_or(QList<ZendeskCustomField>()))}}}};
}

QUrl Zendesk::uploadUrl(const QString &fileName) {
    QUrl url(baseUrl() + QStringLiteral("/api/v2/uploads.json"));
    QUrlQuery query;
    // Fully encoded, so a name with "&", "=" or "#" stays one value.
    query.addQueryItem(QStringLiteral("filename"),
                       QString::fromLatin1(QUrl::toPercentEncoding(fileName)));
    // The query is already encoded, so it is taken strictly as it stands: the name "a&b.txt"
    // arrives here as "filename=a%26b.txt".
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

// Remembers where the reply begins. With the 35 characters of kNoTicket in front, the offset is
// 35, and logDescription() passes everything from there on through LogText::outside().
ZendeskError ZendeskError::withReply(const QString &own, const QString &reply) {
    ZendeskError error(own + reply);
    error.m_replyFrom = own.size();
    return error;
}

QString ZendeskError::logDescription() const {
    if (m_replyFrom < 0) return text;
    return text.left(m_replyFrom) + LogText::outside(text.mid(m_replyFrom));
}

void Zendesk::createTicket(const QString &name, const QString &email, const QString &subject,
                           const std::optional<QString> &message,
                           const std::optional<QList<ZendeskCustomField>> &customFields,
                           TicketCompletion onCompletion, const QStringList &uploads) {
    HttpRequest request;
    request.method = HttpMethod::post;
    request.url = QUrl(baseUrl() + QStringLiteral("/api/v2/requests.json"));
    request.encoding = ParameterEncoding::json;
    request.parameters = ticketBody(name, email, subject, message, customFields, uploads);
    request.headers = jsonHeaders();
    send(request, [onCompletion = std::move(onCompletion)](const HttpResponse &response) {
        parseTicketResponse(response, onCompletion);
    });
}

void Zendesk::uploadFile(const QString &fileName, const QByteArray &data,
                         UploadCompletion onCompletion) {
    HttpRequest request;
    request.method = HttpMethod::post;
    request.url = uploadUrl(fileName);
    request.rawBody = data;
    request.headers = {{QStringLiteral("Content-Type"), QStringLiteral("application/binary")},
                       {QStringLiteral("Accept"), QStringLiteral("application/json")}};
    send(request, [onCompletion = std::move(onCompletion)](const HttpResponse &response) {
        parseUploadResponse(response, onCompletion);
    });
}

// The HTTP status isn't consulted: the body alone decides. {"error":"x"} is valid JSON without a
// "request", so it ends in kNoTicket followed by that body.
void Zendesk::parseTicketResponse(const HttpResponse &response,
                                  const TicketCompletion &onCompletion) {
    if (response.body.isEmpty()) {
        onCompletion(std::nullopt, ZendeskError{kNoTicketData});
        return;
    }
    const OutsideJson::Parsed parsed = OutsideJson::parse(response.body);
    if (!parsed) {
        onCompletion(std::nullopt, ZendeskError{QStringLiteral("The reply could not be read: ") +
                                                parsed.faultText()});
        return;
    }
    ZendeskTicketWrapper wrapper;
    // decode() throws for a missing key or a wrong type. Catching std::exception means that an
    // exception of the JSON library ends as an error for the caller as well.
    try {
        wrapper = ZendeskTicketWrapper::decode(*parsed.document);
    } catch (const std::exception &error) {
        onCompletion(std::nullopt,
                     ZendeskError::withReply(QStringLiteral("The reply could not be read: "),
                                             QString::fromUtf8(error.what())));
        return;
    }
    if (!wrapper.request) {
        onCompletion(std::nullopt, ZendeskError::withReply(kNoTicket, bodyText(response.body)));
        return;
    }
    onCompletion(wrapper.request, std::nullopt);
}

void Zendesk::parseUploadResponse(const HttpResponse &response,
                                  const UploadCompletion &onCompletion) {
    if (response.body.isEmpty()) {
        // An empty body leaves only the client's error text to explain the failure, so it goes in
        // brackets after the fixed sentence.
        ZendeskError error(kNoUploadData + QStringLiteral(" (") + response.errorText +
                           QLatin1Char(')'));
        // The whole file has to go within the client's time for one request.
        if (response.failure == HttpFailure::timedOut) {
            error.userMessage = localizedString(
                "feedbackAttachmentTimedOut",
                "Sending the attached file took too long. Try again, or pick a smaller file.");
        }
        onCompletion(std::nullopt, error);
        return;
    }
    const json document = OutsideJson::document(response.body);
    // Points into the document to avoid a copy, and stays null unless both levels have the right
    // type.
    const json *token = nullptr;
    // contains() guards each lookup, because operator[] on a const object must not be given a key
    // that isn't there.
    if (document.is_object() && document.contains("upload") && document["upload"].is_object()) {
        const json &upload = document["upload"];
        if (upload.contains("token") && upload["token"].is_string()) token = &upload["token"];
    }
    // An empty token counts as none, since a ticket couldn't name the file with it.
    if (!token || token->get<std::string>().empty()) {
        // What the user is told depends on the status: a 413 gets the text below, a 503 keeps the
        // message the error was made with.
        ZendeskError error = ZendeskError::withReply(kNoUpload, bodyText(response.body));
        // A refusal of the file itself (its size or kind), not a passing fault.
        if (response.status >= 400 && response.status < 500) {
            error.userMessage = localizedString(
                "feedbackAttachmentRefused",
                "The help desk did not accept the attached file. Remove it or pick another one "
                "and try again.");
        }
        onCompletion(std::nullopt, error);
        return;
    }
    onCompletion(QString::fromStdString(token->get<std::string>()), std::nullopt);
}
