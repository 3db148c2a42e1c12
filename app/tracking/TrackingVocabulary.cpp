/*
 * Translates the tracking enumerations to the texts used outside the program and back, and formats
 * feature sets and dates for events. Each enumeration has a table whose row number equals the
 * enumerator's value; rawValue() indexes it and fromRawValue() searches it. Inserting or moving an
 * enumerator therefore requires the same change in its table, or the texts shift silently.
 */
#include "app/tracking/TrackingVocabulary.h"

#include <QTimeZone>
#include <array>

namespace {

// Declared without a body, so using an enumeration that has no table fails to compile.
template <class Vocabulary>
struct Table;

template <>
struct Table<ConnectionSource> {
    // The array takes its length from the list, so nothing here compares it with the number of
    // enumerators. The spellings are matched exactly: once one is changed, a text written with the
    // old spelling no longer converts back.
    static constexpr std::array values = {
        "autostart",    "main-connect-button", "for-downloading",
        "all-servers",  "hotspot-protection",  "for-streaming",
        "error-screen", "hibernate-screen",    "favourities",
    };
};
template <>
struct Table<ConnectionType> {
    static constexpr std::array values = {"automatic", "specific-country", "specific-server",
                                          "specific-service", "dedicated-IP"};
};
template <>
struct Table<ObjectClickedSource> {
    static constexpr std::array values = {
        "Yellow expand button",
        "Choose best server",
        "Advanced context item",
        "Favorites",
        "All servers",
        "For downloading",
        "For streaming",
        "Connection features",
        "Startup rules",
        "Smart rules",
        "Expand server list",
        "Set favorite",
        "Refer a friend",
        "My account",
        "Settings",
        "Search",
        "Remove favorite",
    };
};
template <>
struct Table<SignupFailReason> {
    // "Unknown" is an ordinary row, so reading it back gives the first enumerator, not an absent
    // result.
    static constexpr std::array values = {
        "Unknown",
        "Passwords Do Not Match",
        "Username/email Already Exists",
        "Password Do Not Meet Minimum Req",
        "Privacy Policy Not Accepted",
        "Terms & Conditions Not Accepted",
        "EMail Do Not Meet Minimum Req",
    };
};
template <>
struct Table<UiMode> {
    static constexpr std::array values = {"Unknown", "Compact", "Detailed"};
};
template <>
struct Table<SelectedProtection> {
    static constexpr std::array values = {"none", "always", "once", "never", "ignore"};
};
template <>
struct Table<TrackingFeature> {
    static constexpr std::array values = {"Launch app", "Connect on startup"};
};
template <>
struct Table<ConnectionFeatures> {
    // "null" is a four-letter text like the others, not a missing string.
    static constexpr std::array values = {"null",       "Anti-Malware",    "Anti-Tracking",
                                          "Ad-Blocker", "HTTPSEverywhere", "Compressor"};
};
template <>
struct Table<ConversionPoint> {
    static constexpr std::array values = {"subscription expired screen",
                                          "subscription needed screen", "main screen"};
};

// No bounds check: the value must have a row in its table.
template <class Vocabulary>
QString text(Vocabulary value) {
    return QString::fromUtf8(Table<Vocabulary>::values[std::size_t(value)]);
}

}  // namespace

// Compares whole texts, case included, and turns the index of the match into the enumerator. For
// UiMode, "Compact" matches at index 1 and gives UiMode(1), while "compact" matches nothing and
// gives nullopt.
template <class Vocabulary>
std::optional<Vocabulary> fromRawValue(const QString &candidate) {
    const auto &values = Table<Vocabulary>::values;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (candidate == QString::fromUtf8(values[i])) return Vocabulary(i);
    }
    return std::nullopt;
}

// The template body and its tables are visible only in this source file, so each enumeration that
// callers convert must be instantiated here; leaving one out shows up as a link error.
template std::optional<ConnectionSource> fromRawValue(const QString &);
template std::optional<ConnectionType> fromRawValue(const QString &);
template std::optional<ObjectClickedSource> fromRawValue(const QString &);
template std::optional<SignupFailReason> fromRawValue(const QString &);
template std::optional<UiMode> fromRawValue(const QString &);
template std::optional<SelectedProtection> fromRawValue(const QString &);
template std::optional<TrackingFeature> fromRawValue(const QString &);
template std::optional<ConnectionFeatures> fromRawValue(const QString &);
template std::optional<ConversionPoint> fromRawValue(const QString &);

// These plain overloads let callers convert without seeing the tables. A new enumeration needs its
// own overload as well as a table.
QString rawValue(ConnectionSource value) {
    return text(value);
}
QString rawValue(ConnectionType value) {
    return text(value);
}
QString rawValue(ObjectClickedSource value) {
    return text(value);
}
QString rawValue(SignupFailReason value) {
    return text(value);
}
QString rawValue(UiMode value) {
    return text(value);
}
QString rawValue(SelectedProtection value) {
    return text(value);
}
QString rawValue(TrackingFeature value) {
    return text(value);
}
QString rawValue(ConnectionFeatures value) {
    return text(value);
}
QString rawValue(ConversionPoint value) {
    return text(value);
}

// Ids other than 1 to 4 and 8 are skipped, so an unfamiliar id does no harm to the rest: {2, 7}
// gives antiMalware alone.
ConnectionFeatureSet featuresFromFeatureIds(const std::vector<qint64> &featureIds) {
    ConnectionFeatureSet features;
    for (qint64 id : featureIds) {
        switch (id) {
            case 1:
                features.insert(ConnectionFeatures::adBlocker);
                break;
            case 2:
                features.insert(ConnectionFeatures::antiMalware);
                break;
            case 3:
                features.insert(ConnectionFeatures::compressor);
                break;
            case 4:
                features.insert(ConnectionFeatures::antiTracking);
                break;
            case 8:
                features.insert(ConnectionFeatures::httpsEverywhere);
                break;
            default:
                break;
        }
    }
    // Must follow the loop: `none` is added only when no id was recognised, so it does not appear
    // beside a real feature. Both {} and {7} give just `none`.
    if (features.empty()) features.insert(ConnectionFeatures::none);
    return features;
}

// The texts follow the set's iteration order. One feature gives its bare text without a separator,
// and an empty set gives an empty string.
QString trackingText(const ConnectionFeatureSet &features) {
    QStringList texts;
    for (ConnectionFeatures feature : features) texts << rawValue(feature);
    return texts.join(QStringLiteral(", "));
}

// The result carries no zone suffix, so the conversion to UTC must come first to keep dates
// comparable. 14:30:05.900 at two hours ahead of UTC becomes 12:30:05; the fraction is cut off,
// not rounded. An invalid date gives an empty string.
QString trackingDateString(const QDateTime &date) {
    // The format overload writes with the C locale: Gregorian dates and ASCII digits.
    return date.toTimeZone(QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
}
