#pragma once

#include "app/models/ScreenModels.h"
#include "app/ui/popover/MainContainerChild.h"

#include <QWidget>

class QLabel;
class QTextBrowser;
class RoundedButton;

// The first screen of a new installation: how the program treats privacy, and the choice
// between anonymous usage data and opting out. Either choice ends the step for good.
class PrivacyViewController : public QWidget, public MainContainerChild {
    Q_OBJECT

public:
    explicit PrivacyViewController(const ScreenModels &models, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_titleLabel; }
    QTextBrowser *messageLabel() const { return m_messageLabel; }
    RoundedButton *agreeButton() const { return m_agreeButton; }
    RoundedButton *secondaryActionButton() const { return m_secondaryActionButton; }
    RoundedButton *scrollTopButton() const { return m_scrollTopButton; }
    RoundedButton *scrollBottomButton() const { return m_scrollBottomButton; }

    // Which scroll buttons hide for a scroll position: the top one exactly at the start, the
    // bottom one exactly at the end (exact comparisons).
    struct ScrollButtons {
        bool topHidden = false;
        bool bottomHidden = false;
        bool operator==(const ScrollButtons &) const = default;
    };
    static ScrollButtons scrollButtons(double originY, double clipHeight, double textHeight);

    void boundsDidChange();
    void scrollBottomAction();
    void scrollTopAction();
    void agreeAction();
    void disagreeAction();
    void finishConsentStep(bool agreed);

private:
    ScreenModels m_models;
    QLabel *m_titleLabel = nullptr;
    QTextBrowser *m_messageLabel = nullptr;
    RoundedButton *m_agreeButton = nullptr;
    RoundedButton *m_secondaryActionButton = nullptr;
    RoundedButton *m_scrollTopButton = nullptr;
    RoundedButton *m_scrollBottomButton = nullptr;
};
