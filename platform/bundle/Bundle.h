#pragma once

#include <QString>

// What the program knows of itself; the values are settings of the build.
class Bundle final {
public:
    Bundle() = delete;

    static QString name();
    static QString version();
    static QString build();
    static QString identifier();
};
