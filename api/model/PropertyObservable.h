#pragma once

#include "api/model/Event.h"

#include <memory>

// An object that announces changes of its properties through an event.
template <class PropertyType>
class PropertyObservable {
public:
    virtual ~PropertyObservable() = default;
    virtual std::shared_ptr<Event<PropertyType>> propertyChanged() const = 0;
};
