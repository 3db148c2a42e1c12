#pragma once

#include "app/banner/BannerAllowance.h"
#include "app/banner/BannerVocabulary.h"
#include "app/banner/JavascriptCall.h"

#include <QMap>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <optional>

class QWebChannel;
class QWebEngineView;
class BannerScriptHandler;
class BannerWebPage;

// The banner's page: a web view that fills the banner window, loads the zone's page from
// the content host and hands the page's commands to the banner window. The page posts its
// commands to `window.webkit.messageHandlers.processCommand`; a script of ours, injected
// into the main frame only, carries each text over a web channel. A command is obeyed only
// while the main frame shows a page of the content host.
class BannerViewController final : public QWidget {
    Q_OBJECT

public:
    explicit BannerViewController(QWidget *parent = nullptr);
    ~BannerViewController() override;

    // Takes the window the commands go to; commands arriving without one are dropped.
    void setBannerWindow(JSCallDelegate *window, QObject *windowObject);

    // Sets up the web view and starts loading the page; returns at once.
    void initialize(BannerZone zone, const QUrl &url);

    // Calls the page function `callbackName` with `value` as a JSON string, when the name is
    // an identifier path and the main frame still shows the content host.
    void answerPage(const QString &callbackName, const QString &value);

    QWebEngineView *webView() const { return m_webView; }
    std::optional<BannerZone> zone() const { return m_zone; }

signals:
    // The page could not be loaded (an error, a refused certificate, a dead renderer).
    void pageFailed();
    // The page sent more commands than any banner does; none of its commands is obeyed from
    // now on.
    void flooded();
    // The page tried to leave the content host: the address goes to the user's browser
    // instead.
    void externalLinkRequested(const QUrl &url);

private:
    friend class BannerScriptHandler;
    void receive(const QString &body);

    QWebEngineView *m_webView = nullptr;
    BannerWebPage *m_page = nullptr;
    QWebChannel *m_channel = nullptr;
    BannerScriptHandler *m_handler = nullptr;
    JSCallDelegate *m_window = nullptr;
    QPointer<QObject> m_windowObject;
    std::optional<BannerZone> m_zone;
    BannerAllowance m_allowance;
    bool m_flooded = false;
};
