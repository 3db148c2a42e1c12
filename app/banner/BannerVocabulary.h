#pragma once

#include "app/banner/Banners.h"
#include "platform/defaults/UserDefaultKeys.h"

#include <QMap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

class UserDefaults;

// The reason whose text is exactly `text` (case counts); none for any other text.
std::optional<BannerCloseReason> bannerCloseReasonFromRawValue(const QString &text);

// Where a banner window stands on the primary screen.
struct BannerPosition {
    enum class Kind { custom, center, leftBottom, leftTop, rightBottom, rightTop };
    Kind kind = Kind::center;
    // For `custom`: the window's bottom-left corner, counted from the bottom left of the
    // desktop, as banner pages give it.
    qint64 x = 0;
    qint64 y = 0;

    // Never fails: "10,20" is custom(10, 20) (empty pieces dropped, each of the first two an
    // optional sign and digits only), "LeftTop" and the other corners by name in any case,
    // anything else the centre.
    static BannerPosition fromString(const QString &text);

    // The window's top-left corner for a window of `size` in the available area `available`
    // of a desktop `desktop` (Qt's coordinates, y downwards). The corners sit inside the
    // available area; the centre is X + (W - w) / 2; custom places the bottom-left corner at
    // (x, desktop height - y).
    QPoint topLeft(const QRect &available, const QSize &size, const QRect &desktop) const;

    bool operator==(const BannerPosition &other) const = default;
};

// A page's size made to fit the available area.
QSize clampedBannerSize(qint64 width, qint64 height, const QRect &available);

// The named texts banner pages keep from one banner to the next, stored as one dictionary
// under "BannerSettings". Made afresh wherever it is needed.
//
// Pages keep a few short flags and names here. Every setting rides along in every later page
// address and in the settings file, so without bounds one page could grow both without end
// and leave every later banner with an address too long to load.
class BannerSettings {
public:
    static constexpr qsizetype maxNameLength = 256;
    static constexpr qsizetype maxValueLength = 4 * 1024;
    static constexpr qsizetype maxCount = 64;

    static QString key() { return rawValue(UserDefaultKeys::bannerSettings); }

    // Null: the standard defaults. A stored dictionary with any value that is no text reads
    // as empty; a stored pair beyond the bounds (as an older version kept it) is passed over,
    // and so is every pair after the first `maxCount`.
    explicit BannerSettings(UserDefaults *defaults = nullptr);

    const QMap<QString, QString> &settings() const { return m_settings; }
    std::optional<QString> value(const QString &name) const;
    // Stores the whole dictionary back with the pair set. Refused (false, nothing stored) when
    // the name or the value is longer than its bound, or when the name is new and `maxCount`
    // settings are kept already.
    bool setValue(const QString &name, const QString &value);

    static bool withinBounds(const QString &name, const QString &value) {
        return name.size() <= maxNameLength && value.size() <= maxValueLength;
    }

private:
    UserDefaults &m_defaults;
    QMap<QString, QString> m_settings;
};
