/*
 * Turns the texts banner pages send into checked values and keeps the settings that pages store.
 * Bad input tends to end in a fallback instead of an error: an unreadable position is the centre,
 * an odd size is clamped. A settings object reads the store once, when it is made, and then works
 * on its own copy, which setValue() writes back whole; one kept for long would overwrite what
 * another stored meanwhile.
 */
#include "app/banner/BannerVocabulary.h"

#include "platform/defaults/UserDefaults.h"

#include <QRegularExpression>
#include <algorithm>

std::optional<BannerCloseReason> bannerCloseReasonFromRawValue(const QString &text) {
    for (BannerCloseReason reason :
         {BannerCloseReason::unknown, BannerCloseReason::ok, BannerCloseReason::cancel,
          BannerCloseReason::timeout, BannerCloseReason::convert}) {
        if (rawValue(reason) == text) return reason;
    }
    return std::nullopt;
}

namespace {

// The pattern goes first because toLongLong() alone also accepts spaces around the number. A
// number beyond 64 bits passes the pattern and is then refused by the conversion.
std::optional<qint64> decimalInteger(const QString &text) {
    static const QRegularExpression pattern(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    if (!pattern.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return value;
}

int saturated(qint64 value) {
    return int(std::clamp<qint64>(value, -1'000'000, 1'000'000));
}

}  // namespace

BannerPosition BannerPosition::fromString(const QString &text) {
    if (text.contains(QLatin1Char(','))) {
        const QStringList pieces = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
        // Pieces after the second are ignored: "10,20,30" is custom(10, 20). When either number is
        // unreadable, as in "10,x", the text falls through to the names and ends as the centre.
        if (pieces.size() >= 2) {
            const auto x = decimalInteger(pieces[0]);
            const auto y = decimalInteger(pieces[1]);
            if (x && y) return {Kind::custom, *x, *y};
        }
    }
    const QString name = text.toLower();
    if (name == QLatin1String("leftbottom")) return {Kind::leftBottom};
    if (name == QLatin1String("lefttop")) return {Kind::leftTop};
    if (name == QLatin1String("rightbottom")) return {Kind::rightBottom};
    if (name == QLatin1String("righttop")) return {Kind::rightTop};
    return {Kind::center};
}

QPoint BannerPosition::topLeft(const QRect &available, const QSize &size,
                               const QRect &desktop) const {
    const int left = available.x();
    const int right = available.x() + available.width() - size.width();
    const int top = available.y();
    const int bottom = available.y() + available.height() - size.height();
    switch (kind) {
        case Kind::custom:
            // Flips the y axis: on a desktop 1080 high with its top at 0, y = 20 and a window 300
            // high give a top of 1080 - 20 - 300 = 760.
            return {saturated(x), saturated(desktop.y() + desktop.height() - y - size.height())};
        case Kind::center:
            return {left + (available.width() - size.width()) / 2,
                    top + (available.height() - size.height()) / 2};
        case Kind::leftBottom:
            return {left, bottom};
        case Kind::leftTop:
            return {left, top};
        case Kind::rightBottom:
            return {right, bottom};
        case Kind::rightTop:
            return {right, top};
    }
    return {left, top};
}

QSize clampedBannerSize(qint64 width, qint64 height, const QRect &available) {
    // std::clamp needs its upper bound at or above the lower one, so an empty area counts as 1 by
    // 1.
    return {int(std::clamp<qint64>(width, 1, std::max(1, available.width()))),
            int(std::clamp<qint64>(height, 1, std::max(1, available.height())))};
}

BannerSettings::BannerSettings(UserDefaults *defaults)
    : m_defaults(defaults ? *defaults : UserDefaults::standard()) {
    const auto stored = m_defaults.dictionaryForKey(key());
    if (!stored) return;
    for (auto it = stored->begin(); it != stored->end(); ++it) {
        if (it.value().typeId() != QMetaType::QString) {
            m_settings.clear();
            return;
        }
        const QString value = it.value().toString();
        // Pairs passed over here are gone from the store too after the next successful setValue().
        if (m_settings.size() < maxCount && withinBounds(it.key(), value)) {
            m_settings.insert(it.key(), value);
        }
    }
}

std::optional<QString> BannerSettings::value(const QString &name) const {
    const auto it = m_settings.find(name);
    if (it == m_settings.end()) return std::nullopt;
    return *it;
}

bool BannerSettings::setValue(const QString &name, const QString &value) {
    if (!withinBounds(name, value)) return false;
    if (!m_settings.contains(name) && m_settings.size() >= maxCount) return false;
    m_settings.insert(name, value);
    QVariantMap stored;
    for (auto it = m_settings.begin(); it != m_settings.end(); ++it) stored.insert(it.key(), *it);
    m_defaults.set(stored, key());
    return true;
}
