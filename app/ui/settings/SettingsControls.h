#pragma once

#include <QString>

class QCheckBox;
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
