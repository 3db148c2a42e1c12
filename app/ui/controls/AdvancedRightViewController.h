#pragma once

#include "app/core/location/LocationItem.h"

#include <QMetaType>
#include <QVariant>
#include <memory>

// A location handed to a pane (the country whose servers to show).
Q_DECLARE_METATYPE(std::shared_ptr<LocationItem>)

// What a pane of the detached window's right-hand side offers.
class AdvancedRightViewController {
public:
    virtual ~AdvancedRightViewController() = default;

    virtual void windowWillMove() = 0;
    virtual void windowDidMove() = 0;
    // The object the pane was opened with; invalid without one.
    virtual void setData(const QVariant &object) = 0;
};
