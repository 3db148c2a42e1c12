/*
 * Lets callers read a row's name and load without knowing its concrete type; an absent load stays
 * distinct from zero.
 */
#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// A row that shows a load figure.
class LocationLoadItem {
public:
    virtual ~LocationLoadItem() = default;

    virtual QString name() const = 0;
    virtual std::optional<qint64> load() const = 0;

protected:
    LocationLoadItem() = default;
    LocationLoadItem(const LocationLoadItem &) = default;
    LocationLoadItem &operator=(const LocationLoadItem &) = default;
};
