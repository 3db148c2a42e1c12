#pragma once

#include <QFocusEvent>

// Whether a control draws its focus ring: only while the keyboard put the focus there. A
// screen gives its first control the focus when it opens; a ring on it then would only be
// noise for someone using the pointer.
class KeyboardFocus final {
public:
    void focusIn(const QFocusEvent &event) {
        const Qt::FocusReason reason = event.reason();
        m_visible = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                    reason == Qt::ShortcutFocusReason;
    }
    void focusOut() { m_visible = false; }
    bool isVisible() const { return m_visible; }

private:
    bool m_visible = false;
};
