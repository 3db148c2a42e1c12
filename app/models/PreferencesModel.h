#pragma once

#include "app/core/location/UILocation.h"

#include <QObject>
#include <optional>
#include <vector>

class Settings;

// The stored preferences as the screens show them; so far the locations: the one chosen to
// connect to and the favourites. It listens to the store for as long as it lives, so a screen
// that comes back on screen reads the truth at once, whatever changed while it was hidden (the
// location window stores a choice and stars favourites while the popover is closed). Each
// signal comes after the value is held, and only when the stored value changed.
// Main thread only; the settings outlive it.
class PreferencesModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<UILocation> selectedLocation READ selectedLocation NOTIFY
                   selectedLocationChanged)
    Q_PROPERTY(std::vector<UILocation> favorites READ favorites NOTIFY favoritesChanged)

public:
    explicit PreferencesModel(Settings &settings, QObject *parent = nullptr);
    ~PreferencesModel() override;
    PreferencesModel(const PreferencesModel &) = delete;
    PreferencesModel &operator=(const PreferencesModel &) = delete;

    // None until a location is stored.
    const std::optional<UILocation> &selectedLocation() const { return m_selectedLocation; }
    // In the order the store sorts them (by country name, then display name).
    const std::vector<UILocation> &favorites() const { return m_favorites; }

    Q_INVOKABLE void setSelectedLocation(const UILocation &location);
    // Adds or removes the favourite; "LocationModified" is posted either way.
    Q_INVOKABLE void toggleFavorite(const UILocation &location, bool favorite);

signals:
    void selectedLocationChanged();
    void favoritesChanged();

private:
    Settings &m_settings;
    std::optional<UILocation> m_selectedLocation;
    std::vector<UILocation> m_favorites;
};
