#pragma once

#include <QLabel>
#include <QString>

class QAbstractButton;
class QWidget;
class RoundedButton;

// The pieces the popover's screens are laid out from, in the theme's colours and fonts.
namespace ScreenParts {

// The size of every popover screen.
inline constexpr int screenWidth = 320;
inline constexpr int screenHeight = 460;

QLabel *title(const QString &text, QWidget *parent);
QLabel *message(const QString &text, QWidget *parent);
// A label whose text changes with the state: screen readers find it by its description.
QLabel *statusLabel(const QString &description, QWidget *parent);
// The screen's main button, filled with the button background.
RoundedButton *mainButton(const QString &title, QWidget *parent);
// A small underlined link.
RoundedButton *linkButton(const QString &title, QWidget *parent);

}  // namespace ScreenParts
