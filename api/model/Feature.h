#pragma once

#include <QString>
#include <QtGlobal>

class KeyedDecodingContainer;

// One feature of a plan. Every field is required; the flags are integers, true exactly
// when 1.
struct Feature {
    qint64 id = 0;
    bool isEnabled = false;
    bool isVisible = false;
    QString name;

    static Feature decode(const KeyedDecodingContainer &container);

    bool operator==(const Feature &other) const = default;
};
