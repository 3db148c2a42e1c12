#pragma once

#include <QTabWidget>

class Settings;
class UserDefaults;

// The rules pane of the detached window: its tabs of rules.
class AdvancedRulesTabViewController final : public QTabWidget {
    Q_OBJECT
public:
    AdvancedRulesTabViewController(Settings &settings, UserDefaults &defaults,
                                   QWidget *parent = nullptr);
};

// The rules pane for its name ("AdvancedWifiRulesViewController") over the shared settings;
// null for any other name.
QWidget *makeRulesPane(const QString &identifier, QWidget *parent);
