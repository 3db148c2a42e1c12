#pragma once

#include "app/core/location/UILocation.h"

#include <QObject>

// The change signals of the stored locations: the one chosen for connecting and the
// favourites (the connected location is announced by the connection manager, which stores
// it). Settings owns it and emits after each write (the favourites' signal comes from
// Settings::preferenceChanged), so a screen binds here instead of watching the defaults or
// relaying through notifications. "LocationModified" stays a notification: it tells which
// location the user starred, not that the stored list changed. Main thread only.
class LocationStore final : public QObject {
    Q_OBJECT
public:
    explicit LocationStore(QObject *parent = nullptr) : QObject(parent) {}

signals:
    // At every store of a selected location, the same one again included.
    void selectedLocationChanged(const UILocation &location);
    // When the stored favourites changed, a write of the same list not included.
    void favoritesChanged();
};
