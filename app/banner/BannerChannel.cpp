/*
 * Turns messages into length-prefixed JSON frames and back, for both ends of the line. Arriving
 * bytes go into a FrameReader, which cuts out whole bodies; a body then goes to parseChildMessage
 * or parseShowRequest, depending on who reads. Both check the JSON and the version first, then
 * each member they need, and give none instead of a partly filled message. The overloads of frame
 * are the way out, and their member names must match those the parsers read.
 */
#include "app/banner/BannerChannel.h"

#include "app/banner/BannerPage.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QtEndian>
#include <array>
#include <utility>

namespace BannerChannel {

namespace {

constexpr qsizetype kLengthBytes = 4;

// Read in both directions, by rawValue for sending and by parseChildMessage for receiving. A new
// type needs an entry here and a larger array size; without the entry it is sent with an empty
// type text and refused on arrival.
const std::array<std::pair<ChildMessage::Type, const char *>, 9> kChildTypes{{
    {ChildMessage::Type::shown, "shown"},
    {ChildMessage::Type::keepPopoverOpenOnce, "keepPopoverOpenOnce"},
    {ChildMessage::Type::startupBannerClosed, "startupBannerClosed"},
    {ChildMessage::Type::disconnect, "disconnect"},
    {ChildMessage::Type::storeSetting, "storeSetting"},
    {ChildMessage::Type::openUpgrade, "openUpgrade"},
    {ChildMessage::Type::openAccount, "openAccount"},
    {ChildMessage::Type::openLink, "openLink"},
    {ChildMessage::Type::closed, "closed"},
}};

// The length counts the body alone, not its own four bytes: a body of 300 bytes is preceded by 00
// 00 01 2C.
QByteArray frameBytes(const QByteArray &body) {
    QByteArray bytes(kLengthBytes, '\0');
    qToBigEndian<quint32>(quint32(body.size()), bytes.data());
    return bytes + body;
}

// The object of a frame of this version and the given type text; none for anything else.
std::optional<QJsonObject> objectOfVersion(const QByteArray &body) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue v = object.value(QStringLiteral("v"));
    // JSON numbers are compared as doubles, so 1 and 1.0 both match version 1, while the text "1"
    // is refused.
    if (!v.isDouble() || v.toDouble() != version) return std::nullopt;
    if (!object.value(QStringLiteral("type")).isString()) return std::nullopt;
    return object;
}

// A string member no longer than `maxLength`.
std::optional<QString> text(const QJsonObject &object, const char *key, qsizetype maxLength) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString()) return std::nullopt;
    QString string = value.toString();
    // The size is in UTF-16 units, not bytes. A string of exactly `maxLength` passes, and so does
    // an empty one.
    if (string.size() > maxLength) return std::nullopt;
    return string;
}

}  // namespace

QByteArray frame(QJsonObject message) {
    // Replaces any "v" the caller has set. The object is taken by value, so the caller's own stays
    // as it was.
    message.insert(QStringLiteral("v"), version);
    return frameBytes(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

void FrameReader::append(const QByteArray &bytes) {
    // Once the stream is spoiled, further bytes are dropped, so the buffer can't grow any more.
    if (!m_spoiled) m_buffer.append(bytes);
}

// Gives one frame per call and keeps the rest in the buffer. One append may complete several
// frames, so call this until it gives none. None means either "wait for more" or "spoiled";
// isSpoiled tells them apart. A frame of length 0 gives an empty body, not none.
std::optional<QByteArray> FrameReader::next() {
    if (m_spoiled || m_buffer.size() < kLengthBytes) return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData());
    // Checked as soon as the length is known, before the body arrives; otherwise the buffer would
    // fill up with a frame that is going to be refused. The comparison is in 64 bits, so a length
    // above the 32-bit signed range stays positive.
    if (qint64(length) > m_maxFrameBytes) {
        m_spoiled = true;
        m_buffer.clear();
        return std::nullopt;
    }
    // Nothing is removed until the whole body is there: with a length of 5 and 8 bytes buffered, 4
    // body bytes are present and the call gives none; the ninth byte completes the frame.
    if (m_buffer.size() - kLengthBytes < qsizetype(length)) return std::nullopt;
    QByteArray body = m_buffer.mid(kLengthBytes, qsizetype(length));
    m_buffer.remove(0, kLengthBytes + qsizetype(length));
    return body;
}

QString rawValue(ChildMessage::Type type) {
    for (const auto &[known, name] : kChildTypes) {
        if (known == type) return QLatin1String(name);
    }
    return {};
}

std::optional<ChildMessage> parseChildMessage(const QByteArray &body) {
    // Comes before the JSON parser, so an oversized body is never parsed, whichever reader it came
    // from.
    if (body.size() > maxChildFrameBytes) return std::nullopt;
    const std::optional<QJsonObject> object = objectOfVersion(body);
    if (!object) return std::nullopt;
    const QString typeText = object->value(QStringLiteral("type")).toString();
    ChildMessage message;
    bool known = false;
    for (const auto &[type, name] : kChildTypes) {
        if (typeText == QLatin1String(name)) {
            message.type = type;
            known = true;
        }
    }
    if (!known) return std::nullopt;

    // Copies only the members that belong to the type and leaves the others at their defaults.
    // Extra members in the frame are ignored.
    switch (message.type) {
        case ChildMessage::Type::storeSetting: {
            const auto name = text(*object, "name", BannerSettings::maxNameLength);
            const auto value = text(*object, "value", BannerSettings::maxValueLength);
            if (!name || !value) return std::nullopt;
            message.text = *name;
            message.value = *value;
            break;
        }
        case ChildMessage::Type::openUpgrade: {
            const auto name = text(*object, "bannerName", maxBannerNameLength);
            if (!name) return std::nullopt;
            message.text = *name;
            break;
        }
        case ChildMessage::Type::openLink: {
            const auto url = text(*object, "url", maxAddressLength);
            const QJsonValue auth = object->value(QStringLiteral("auth"));
            // "auth" has no fallback: a missing one, or a 1 or "true" in its place, refuses the
            // message instead of being taken as false.
            if (!url || !auth.isBool()) return std::nullopt;
            message.text = *url;
            message.auth = auth.toBool();
            break;
        }
        case ChildMessage::Type::closed: {
            const auto reasonText = text(*object, "reason", 16);
            const auto reason = reasonText ? bannerCloseReasonFromRawValue(*reasonText)
                                           : std::optional<BannerCloseReason>();
            // A missing, overlong or unknown reason refuses the message, so it can't pass for the
            // default reason `ok`.
            if (!reason) return std::nullopt;
            message.reason = *reason;
            break;
        }
        case ChildMessage::Type::shown:
        case ChildMessage::Type::keepPopoverOpenOnce:
        case ChildMessage::Type::startupBannerClosed:
        case ChildMessage::Type::disconnect:
        case ChildMessage::Type::openAccount:
            break;
    }
    return message;
}

// The counterpart of parseChildMessage: it writes the members that function requires for the type.
// It checks no lengths, so a text beyond its bound is framed here and refused by the receiver.
QByteArray frame(const ChildMessage &message) {
    QJsonObject object{{QStringLiteral("type"), rawValue(message.type)}};
    switch (message.type) {
        case ChildMessage::Type::storeSetting:
            object.insert(QStringLiteral("name"), message.text);
            object.insert(QStringLiteral("value"), message.value);
            break;
        case ChildMessage::Type::openUpgrade:
            object.insert(QStringLiteral("bannerName"), message.text);
            break;
        case ChildMessage::Type::openLink:
            object.insert(QStringLiteral("url"), message.text);
            object.insert(QStringLiteral("auth"), message.auth);
            break;
        case ChildMessage::Type::closed:
            // The global rawValue spells close reasons; the one in this namespace spells message
            // types.
            object.insert(QStringLiteral("reason"), ::rawValue(message.reason));
            break;
        default:
            break;
    }
    return frame(object);
}

std::optional<ShowRequest> parseShowRequest(const QByteArray &body) {
    const std::optional<QJsonObject> object = objectOfVersion(body);
    if (!object || object->value(QStringLiteral("type")).toString() != QLatin1String("show")) {
        return std::nullopt;
    }
    ShowRequest request;
    const QJsonValue zone = object->value(QStringLiteral("zone"));
    const QJsonValue timeout = object->value(QStringLiteral("showTimeoutMilliseconds"));
    const auto url = text(*object, "url", kMaxBannerAddressLength);
    const auto host = text(*object, "bannerHost", 1024);
    const auto caFile = text(*object, "extraTrustedCaFile", 4096);
    const QJsonValue settings = object->value(QStringLiteral("settings"));
    // Every member is required. An empty text passes, so a request without an extra authority
    // still has to send "extraTrustedCaFile" as "".
    if (!zone.isDouble() || !timeout.isDouble() || !url || !host || !caFile ||
        !settings.isObject()) {
        return std::nullopt;
    }
    const int zoneNumber = zone.toInt(-1);
    // The range is checked before the cast, so no number outside the first and last zone becomes a
    // BannerZone.
    if (zoneNumber < int(BannerZone::startup) || zoneNumber > int(BannerZone::afterDisconnect)) {
        return std::nullopt;
    }
    request.zone = BannerZone(zoneNumber);
    request.url = QUrl(*url, QUrl::StrictMode);
    request.bannerHost = *host;
    request.extraTrustedCaFile = *caFile;
    // toInt falls back to -1 for a number that is no whole int, so 1.5 is refused below as a
    // negative timeout would be; 0 passes.
    request.showTimeoutMilliseconds = timeout.toInt(-1);
    if (!request.url.isValid() || request.showTimeoutMilliseconds < 0) return std::nullopt;
    const QJsonObject stored = settings.toObject();
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        // One setting that is not text refuses the whole request, not just that setting.
        if (!it.value().isString()) return std::nullopt;
        request.settings.insert(it.key(), it.value().toString());
    }
    return request;
}

QByteArray frame(const ShowRequest &request) {
    QJsonObject settings;
    for (auto it = request.settings.begin(); it != request.settings.end(); ++it) {
        settings.insert(it.key(), it.value());
    }
    return frame(QJsonObject{
        {QStringLiteral("type"), QStringLiteral("show")},
        {QStringLiteral("zone"), int(request.zone)},
        {QStringLiteral("url"), request.url.toString(QUrl::FullyEncoded)},
        {QStringLiteral("bannerHost"), request.bannerHost},
        {QStringLiteral("extraTrustedCaFile"), request.extraTrustedCaFile},
        {QStringLiteral("settings"), settings},
        {QStringLiteral("showTimeoutMilliseconds"), request.showTimeoutMilliseconds},
    });
}

}  // namespace BannerChannel
