/*
 * Stands in for a popover with plain flags, so tests need no real window or focus change. Both
 * ways of showing meet in open(), and shown() and closed() are emitted only when the visibility
 * really changes. performClose() asks shouldClose first, while close() does not ask.
 */
#pragma once

#include "app/ui/statusbar/Popover.h"

#include <QPointer>
#include <QWidget>

// A popover for tests: no window, only the state; deactivate() plays a click elsewhere.
class TestPopover final : public Popover {
    Q_OBJECT

public:
    using Popover::Popover;
    ~TestPopover() override { delete m_content.data(); }

    void setContent(QWidget *content) override {
        delete m_content.data();
        m_content = content;
    }
    QWidget *content() const override { return m_content; }
    bool isShown() const override { return m_shown; }
    void showAnchored(const QRect &anchor) override {
        m_anchor = anchor;
        m_asWindow = false;
        open();
    }
    void showAsWindow() override {
        m_asWindow = true;
        open();
    }
    void performClose() override {
        // An unset shouldClose counts as consent.
        if (m_shown && (!shouldClose || shouldClose())) {
            close();
        }
    }
    void close() override {
        if (m_shown) {
            m_shown = false;
            emit closed();
        }
    }
    bool closedByDeactivationJustNow() const override { return m_closedByDeactivation; }
    void setClosedByDeactivationJustNow(bool value) { m_closedByDeactivation = value; }

    // Another window took the focus.
    void deactivate() {
        const bool wasShown = m_shown;
        performClose();
        // True only if this call did the closing: a refused close, or a popover already hidden,
        // leaves it false.
        m_closedByDeactivation = wasShown && !m_shown;
    }

    QRect anchor() const { return m_anchor; }
    bool isWindow() const { return m_asWindow; }
    int showCount() const { return m_showCount; }

private:
    void open() {
        m_closedByDeactivation = false;
        // Counted before the check, so bringing a shown popover forward is visible to tests
        // although shown() is not emitted again.
        ++m_showCount;
        if (!m_shown) {
            m_shown = true;
            emit shown();
        }
    }

    QPointer<QWidget> m_content;
    bool m_shown = false;
    bool m_asWindow = false;
    bool m_closedByDeactivation = false;
    int m_showCount = 0;
    QRect m_anchor;
};
