#pragma once

#include "platform/http/HttpResponse.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <array>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

// The kind of report the user files; the raw values are what the help desk shows.
enum class ZendeskTicketType { feedback, bug, suggestion };

QString rawValue(ZendeskTicketType type);
std::optional<ZendeskTicketType> zendeskTicketType(const QString &rawValue);
const std::array<ZendeskTicketType, 3> &allZendeskTicketTypes();

// The help desk's custom ticket fields; each value is the numeric id the help-desk account
// gave the field.
enum class ZendeskCustomFields : qint64 {
    operatingSystemInternal = 30617265,
    operatingSystem = 31582329,
    operatingSystem2 = 360006266078,
    firewall = 30726749,
    antiSpyWare = 30726769,
    antiVirus = 30846385,
    productVersion = 30726789,
    productName = 30846405,
    userName = 30726829,
    mvUserName = 31535749,
    name = 31535969,
    userId = 30846585,
    ipconfig = 30728009,
    routingTable = 30847745,
    mtr = 360011700534,
    cpu = 39721349,
    ticketType = 360007652373,
    vpnLog = 360006265338,
};

qint64 rawValue(ZendeskCustomFields field);
std::optional<ZendeskCustomFields> zendeskCustomFields(qint64 rawValue);
const std::array<ZendeskCustomFields, 18> &allZendeskCustomFields();

struct ZendeskCustomField {
    ZendeskCustomFields key;
    QString value;
    bool operator==(const ZendeskCustomField &) const = default;
};

// The created ticket as the help desk describes it.
struct ZendeskTicket {
    std::optional<QString> subject;
    std::optional<qint64> identifier;
    std::optional<qint64> requesterUserId;
    bool operator==(const ZendeskTicket &) const = default;
};

// A reply that doesn't have the shape of the help desk's answer.
struct ZendeskDecodingError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The help desk's reply: the ticket under "request", when there is one.
struct ZendeskTicketWrapper {
    std::optional<ZendeskTicket> request;

    // Throws ZendeskDecodingError when the document doesn't have the expected shape.
    static ZendeskTicketWrapper decode(const nlohmann::json &document);
    nlohmann::json encode() const;
};

// An error of the ticket client: its description is the text for the log.
struct ZendeskError {
    ZendeskError() = default;
    explicit ZendeskError(QString text, QString userMessage = QString())
        : text(std::move(text)), userMessage(std::move(userMessage)) {}
    // An error whose text ends with what the help desk sent, which may be of any length and
    // hold line breaks.
    static ZendeskError withReply(const QString &own, const QString &reply);

    QString text;
    // What the user is told instead of the general failure text, when there is more to say
    // (a file that can't go with the ticket).
    QString userMessage;
    QString localizedDescription() const { return text; }
    // The description as a log line may carry it: what the help desk sent is cut short, with
    // its whole length noted, and its line breaks are escaped. A log line goes into the
    // in-memory log that a later ticket may carry.
    QString logDescription() const;
    bool operator==(const ZendeskError &other) const {
        return text == other.text && userMessage == other.userMessage;
    }

private:
    // Where the help desk's own words begin in the text; none: the text is the client's own.
    qsizetype m_replyFrom = -1;
};

// Files the user's report as a request of the hosted help desk, through its interface for
// end users, which takes no credential: the client holds no help-desk token or account.
// Every call sends one request once and completes exactly once, on the main queue.
class Zendesk final {
public:
    Zendesk() = delete;

    using TicketCompletion =
        std::function<void(std::optional<ZendeskTicket> ticket, std::optional<ZendeskError>)>;
    using UploadCompletion =
        std::function<void(std::optional<QString> token, std::optional<ZendeskError>)>;

    // The largest file the form uploads; the help desk refuses far larger ones anyway, and
    // the file is held in memory while it is sent.
    static constexpr qint64 maxUploadBytes = 20 * 1024 * 1024;

    // "https://" and the help-desk host of the deployment settings, without a trailing slash.
    static QString baseUrl();

    // `uploads`: tokens of files uploaded before, attached to the ticket's first comment.
    static void createTicket(const QString &name, const QString &email, const QString &subject,
                             const std::optional<QString> &message,
                             const std::optional<QList<ZendeskCustomField>> &customFields,
                             TicketCompletion onCompletion, const QStringList &uploads = {});
    // Uploads one file's bytes; the token it completes with goes into createTicket.
    static void uploadFile(const QString &fileName, const QByteArray &data,
                           UploadCompletion onCompletion);

    static nlohmann::json customFieldsJson(const QList<ZendeskCustomField> &fields);
    static nlohmann::json ticketBody(const QString &name, const QString &email,
                                     const QString &subject, const std::optional<QString> &message,
                                     const std::optional<QList<ZendeskCustomField>> &customFields,
                                     const QStringList &uploads = {});
    static QUrl uploadUrl(const QString &fileName);

    static void parseTicketResponse(const HttpResponse &response,
                                    const TicketCompletion &onCompletion);
    static void parseUploadResponse(const HttpResponse &response,
                                    const UploadCompletion &onCompletion);
};
