/*
 * Holds at most one animation per key and owns it from add until it stops. The hash keeps guarded
 * pointers, so an animation that ends and deletes itself leaves a null entry, which the lookups
 * treat as absent.
 */
#include "app/ui/controls/AnimationKeys.h"

#include <algorithm>

void AnimationKeys::add(const QString &key, QAbstractAnimation *animation) {
    remove(key);
    m_animations.insert(key, animation);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void AnimationKeys::remove(const QString &key) {
    // Taken out before the stop, so that code run by the animation's signals already finds the key
    // free.
    const QPointer<QAbstractAnimation> animation = m_animations.take(key);
    if (animation) {
        // Stopping deletes it (DeleteWhenStopped); one never started is deleted here.
        if (animation->state() == QAbstractAnimation::Stopped) {
            delete animation.data();
        } else {
            animation->stop();
        }
    }
}

void AnimationKeys::removeAll() {
    // Works on a copy of the keys, since remove changes the hash.
    const QStringList all = m_animations.keys();
    for (const QString &key : all) {
        remove(key);
    }
}

QAbstractAnimation *AnimationKeys::animation(const QString &key) const {
    const auto it = m_animations.constFind(key);
    return it == m_animations.constEnd() ? nullptr : it.value().data();
}

QStringList AnimationKeys::keys() const {
    QStringList result;
    for (auto it = m_animations.constBegin(); it != m_animations.constEnd(); ++it) {
        if (it.value()) {
            result.append(it.key());
        }
    }
    // QHash has no fixed order; sorting makes the result repeatable.
    std::sort(result.begin(), result.end());
    return result;
}
