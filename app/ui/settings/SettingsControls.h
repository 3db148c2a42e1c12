#pragma once

#include <QString>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QWidget;

// The settings tabs' controls. Each gets an object name, so tests and the accessibility tree
// find it, and controls that act carry their title as accessible name.
enum class LabelWrap : bool { none = false, words = true };

QLabel *settingsLabel(QWidget *parent, const char *name, const QString &text = {},
                      LabelWrap wrap = LabelWrap::words);
QLabel *settingsHeading(QWidget *parent, const char *name, const QString &text);
// Never the default button: Return in a tab stays with the control that has the focus.
QPushButton *settingsButton(QWidget *parent, const char *name, const QString &title);
QCheckBox *settingsCheckBox(QWidget *parent, const char *name, const QString &title);

// The program's name and version as the tabs show them: a build that lacks them still names
// the program and says its version is unknown rather than showing nothing.
QString shownAppName();
QString shownVersion();
// The row a tab opens with: the program's name at the left, the version's title and value at
// the right.
QHBoxLayout *versionHeader(QWidget *name, QWidget *title, QWidget *value);
