#pragma once

#include <QAbstractAnimation>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>

// The running animations of a control under fixed keys, as the controls name them
// ("pulsator", "animation", "animateIconColor", "knobMoveAnimation", "shakeAnimation"), so
// that a new animation under a key replaces the old one and a test can ask which run.
class AnimationKeys final {
public:
    AnimationKeys() = default;
    AnimationKeys(const AnimationKeys &) = delete;
    AnimationKeys &operator=(const AnimationKeys &) = delete;
    ~AnimationKeys() { removeAll(); }

    // Takes ownership and starts the animation; one under the same key is stopped and
    // dropped first. A finished animation leaves its key by itself.
    void add(const QString &key, QAbstractAnimation *animation);
    void remove(const QString &key);
    void removeAll();
    QAbstractAnimation *animation(const QString &key) const;
    bool contains(const QString &key) const { return animation(key) != nullptr; }
    QStringList keys() const;
    bool isEmpty() const { return keys().isEmpty(); }

private:
    QHash<QString, QPointer<QAbstractAnimation>> m_animations;
};
