#pragma once

#include "api/model/LocationSection.h"

#include <QString>

// A place the user can connect to: a `Server` or a `Country`, both shared by reference.
class APILocation {
public:
    virtual ~APILocation() = default;

    virtual QString countryCode() const = 0;
    virtual bool isFull() const = 0;
    virtual void setFull(bool full) = 0;
    // A text that tells locations apart across both kinds ("Server:17",
    // "Country:DESection:streaming").
    virtual QString equatableString() const = 0;
    virtual LocationSection section() const = 0;

protected:
    APILocation() = default;
    APILocation(const APILocation &) = default;
    APILocation &operator=(const APILocation &) = default;
};
