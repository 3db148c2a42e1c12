#include "app/core/location/Favorites.h"

#include "app/core/settings/KeyedReader.h"

#include <QSet>
#include <algorithm>

namespace {

// Smart and general are one category to UILocation equality.
int categoryClass(LocationCategory category) {
    return category == LocationCategory::smart ? int(LocationCategory::general) : int(category);
}

// Texts are equal to UILocation when their composed forms are; the length keeps two texts
// from running into each other.
void appendText(QString &key, const std::optional<QString> &text) {
    if (!text) {
        key += QLatin1Char('-');
        return;
    }
    const QString composed = text->normalized(QString::NormalizationForm_C);
    key += QString::number(composed.size()) + QLatin1Char(':') + composed;
}

// The locations held so far, looked up the way UILocation equality compares them: two
// located with a service identifier each are equal by that alone; otherwise two named ones
// by name and service name. Locations without a name compare by other fields in ways no key
// captures, so they are compared one by one; lists hold few of them. Locations without a
// category equal nothing and are not kept at all.
class FavoriteIndex final {
public:
    void add(const UILocation &location) {
        if (!location.category) return;
        if (location.serviceId) m_byServiceId.insert(serviceIdKey(location));
        if (!location.name) {
            m_unnamed.push_back(location);
            return;
        }
        const QString key = nameKey(location);
        m_byName.insert(key);
        if (!location.serviceId) m_byNameWithoutServiceId.insert(key);
    }

    bool holdsEqual(const UILocation &location, const std::vector<UILocation> &all) const {
        if (!location.category) return false;
        if (!location.name) {
            return std::any_of(all.begin(), all.end(),
                               [&](const UILocation &held) { return held == location; });
        }
        if (std::any_of(m_unnamed.begin(), m_unnamed.end(),
                        [&](const UILocation &held) { return held == location; })) {
            return true;
        }
        if (!location.serviceId) return m_byName.contains(nameKey(location));
        return m_byServiceId.contains(serviceIdKey(location)) ||
               m_byNameWithoutServiceId.contains(nameKey(location));
    }

private:
    static QString serviceIdKey(const UILocation &location) {
        return QString::number(categoryClass(*location.category)) + QLatin1Char('/') +
               QString::number(*location.serviceId);
    }
    static QString nameKey(const UILocation &location) {
        QString key = QString::number(categoryClass(*location.category)) + QLatin1Char('/');
        appendText(key, location.name);
        appendText(key, location.serviceName);
        return key;
    }

    QSet<QString> m_byServiceId;
    QSet<QString> m_byName;
    QSet<QString> m_byNameWithoutServiceId;
    std::vector<UILocation> m_unnamed;
};

}  // namespace

QVariantMap Favorites::keyedForm() const {
    QVariantList list;
    for (const UILocation &location : items) list << location.keyedForm();
    return {{"items", list}};
}

std::optional<Favorites> Favorites::decode(const QVariant &form, QString *error) {
    KeyedReader reader(form, QStringLiteral("Favorites"));
    const QVariantList list = reader.requiredList("items");
    if (!reader.ok()) {
        if (error) *error = reader.error();
        return std::nullopt;
    }
    Favorites favorites;
    for (const QVariant &element : list) {
        std::optional<UILocation> location = UILocation::decode(element, error);
        if (!location) return std::nullopt;
        favorites.items.push_back(*location);
    }
    return favorites;
}

std::size_t Favorites::appendMissing(const std::vector<UILocation> &locations) {
    FavoriteIndex index;
    for (const UILocation &held : items) index.add(held);
    items.reserve(items.size() + locations.size());
    std::size_t appended = 0;
    for (const UILocation &location : locations) {
        if (index.holdsEqual(location, items)) continue;
        items.push_back(location);
        index.add(location);
        ++appended;
    }
    return appended;
}
