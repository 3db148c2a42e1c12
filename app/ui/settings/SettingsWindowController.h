#pragma once

#include <QWidget>

// The tabs of the settings window.
enum class SettingsTab { general = 0, account = 1, debug = 2, connection = 3 };

// The settings window: made once and kept for the process's life. Its tabs come later;
// until then it shows which tab is active.
class SettingsWindowController : public QWidget {
    Q_OBJECT

public:
    explicit SettingsWindowController(QWidget *parent = nullptr);

    void setActiveTab(SettingsTab tab);
    SettingsTab activeTab() const { return m_activeTab; }

private:
    SettingsTab m_activeTab = SettingsTab::general;
    class QTabWidget *m_tabs = nullptr;
};
