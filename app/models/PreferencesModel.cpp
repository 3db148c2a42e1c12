#include "app/models/PreferencesModel.h"

#include "app/core/settings/Settings.h"
#include "platform/defaults/UserDefaultKeys.h"

PreferencesModel::PreferencesModel(Settings &settings, QObject *parent)
    : QObject(parent),
      m_settings(settings),
      m_selectedLocation(settings.selectedLocation()),
      m_favorites(settings.favorites()) {
    // The store's one signal tells every write, whoever made it (the lists, the connect
    // pipeline, a screen), and only a real change: a menu the user is in is not rebuilt for a
    // rewrite of the same value.
    connect(&m_settings, &Settings::preferenceChanged, this, [this](UserDefaultKeys key) {
        if (key == UserDefaultKeys::lastLocation) {
            m_selectedLocation = m_settings.selectedLocation();
            emit selectedLocationChanged();
        } else if (key == UserDefaultKeys::favorites) {
            m_favorites = m_settings.favorites();
            emit favoritesChanged();
        }
    });
}

PreferencesModel::~PreferencesModel() = default;

void PreferencesModel::setSelectedLocation(const UILocation &location) {
    m_settings.setSelectedLocation(location);
}

void PreferencesModel::toggleFavorite(const UILocation &location, bool favorite) {
    m_settings.toggleFavorite(location, favorite);
}
