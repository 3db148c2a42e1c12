#pragma once

#include "app/banner/BannerVocabulary.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <optional>

// The private line between the tray program and one banner process: the child's standard
// input and output. Each message is a frame of a four-byte big-endian length and that many
// bytes of one JSON object carrying "v" (the format's version) and "type".
//
// The banner process shows untrusted web content, so every frame it sends is checked here
// for size and shape before the tray acts on it; anything else is refused.
namespace BannerChannel {

inline constexpr int version = 1;

// The largest frame the tray takes from a banner process: a banner setting's longest name
// and value, escaped, with room to spare. A frame announced longer ends the banner.
inline constexpr qsizetype maxChildFrameBytes = 64 * 1024;
// The largest frame a banner process takes from the tray: the page address and every stored
// banner setting at its bounds.
inline constexpr qsizetype maxHostFrameBytes = 4 * 1024 * 1024;
// The longest page or link address a banner process may hand to the tray.
inline constexpr qsizetype maxAddressLength = 8 * 1024;
// The longest banner name a page may give.
inline constexpr qsizetype maxBannerNameLength = 256;

// The frame carrying `message`, with "v" set.
QByteArray frame(QJsonObject message);

// Cuts a byte stream into frames. A frame longer than its limit spoils the stream for good:
// its end can't be told from the next frame's start without reading what it announced.
class FrameReader final {
public:
    explicit FrameReader(qsizetype maxFrameBytes) : m_maxFrameBytes(maxFrameBytes) {}

    void append(const QByteArray &bytes);
    // The next whole frame's body, when one has arrived and the stream is sound.
    std::optional<QByteArray> next();
    bool isSpoiled() const { return m_spoiled; }

private:
    qsizetype m_maxFrameBytes;
    QByteArray m_buffer;
    bool m_spoiled = false;
};

// What a banner process tells the tray.
struct ChildMessage {
    enum class Type {
        // The page asked to be shown: the banner is no longer given up for taking too long.
        shown,
        keepPopoverOpenOnce,
        startupBannerClosed,
        disconnect,
        storeSetting,
        openUpgrade,
        openAccount,
        openLink,
        // The banner ended; the process exits after it.
        closed,
    };
    Type type = Type::shown;
    // storeSetting: the name; openUpgrade: the banner's name; openLink: the address.
    QString text;
    // storeSetting: the value.
    QString value;
    // openLink: signed in.
    bool auth = false;
    // closed: how.
    BannerCloseReason reason = BannerCloseReason::ok;

    bool operator==(const ChildMessage &other) const = default;
};

// The "type" text of each message.
QString rawValue(ChildMessage::Type type);

// The message a banner process sent, or none for a frame that is no JSON object, of another
// version, of an unknown type, or with a member missing, of the wrong JSON type or too long.
std::optional<ChildMessage> parseChildMessage(const QByteArray &body);
QByteArray frame(const ChildMessage &message);

// What the tray asks of a banner process: show one banner.
struct ShowRequest {
    BannerZone zone = BannerZone::startup;
    QUrl url;
    // The content host whose pages alone may send commands, and the extra authority its
    // certificate may chain to (empty: none).
    QString bannerHost;
    QString extraTrustedCaFile;
    // The stored banner settings, which the page reads back.
    QMap<QString, QString> settings;
    int showTimeoutMilliseconds = 15000;

    bool operator==(const ShowRequest &other) const = default;
};

std::optional<ShowRequest> parseShowRequest(const QByteArray &body);
QByteArray frame(const ShowRequest &request);

}  // namespace BannerChannel
