#include "app/banner/view/BannerViewController.h"

#include "app/banner/BannerPage.h"
#include "app/core/support/StringHelpers.h"
#include "platform/bundle/DeploymentSettings.h"
#include "platform/log/Log.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineCertificateError>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <functional>

static const Log bannerViewControllerLog("BannerViewController");

namespace {

const QString kCommandEvent = QStringLiteral("quorlin-banner-command");

// In the page's own world: the message handler the page posts its commands to. It only
// raises an event on the document; a frame of another origin cannot reach that document.
QString pageHandlerScript() {
    return QStringLiteral(R"js((function () {
  var post = function (body) {
    document.dispatchEvent(new CustomEvent('%1', {detail: body}));
  };
  window.webkit = window.webkit || {};
  window.webkit.messageHandlers = window.webkit.messageHandlers || {};
  window.webkit.messageHandlers.processCommand = {postMessage: post};
})();)js")
        .arg(kCommandEvent);
}

// In a world of its own, which no page script can enter: the channel's end. Texts only; a
// body of any other type is dropped here. Commands raised before the channel is up wait.
QString channelScript() {
    QFile library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!library.open(QIODevice::ReadOnly)) {
        bannerViewControllerLog.error(
            "The web channel's script is missing: banner pages can send no command");
        return {};
    }
    return QString::fromUtf8(library.readAll()) + QStringLiteral(R"js(
(function () {
  var handler = null, waiting = [];
  new QWebChannel(qt.webChannelTransport, function (channel) {
    handler = channel.objects.processCommand;
    waiting.forEach(function (body) { handler.postMessage(body); });
    waiting = [];
  });
  document.addEventListener('%1', function (event) {
    if (typeof event.detail !== 'string') return;
    if (handler) handler.postMessage(event.detail); else waiting.push(event.detail);
  });
})();)js")
                                                      .arg(kCommandEvent);
}

QWebEngineScript mainFrameScript(const QString &name, const QString &source, quint32 world) {
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setWorldId(world);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setRunsOnSubFrames(false);
    return script;
}

// The deployment's extra authority (the fake service, a staging host) is trusted here as it
// is by the HTTP client; the web engine doesn't know it, so a chain it refused is checked
// against that authority for the page's own host name.
bool trustedByExtraAuthority(const QList<QSslCertificate> &chain, const QString &host) {
    const QString caFile = DeploymentSettings::shared().extraTrustedCaFile;
    if (caFile.isEmpty() || chain.isEmpty()) return false;
    const QList<QSslCertificate> authorities = QSslCertificate::fromPath(caFile);
    if (authorities.isEmpty()) return false;
    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    QSslConfiguration withExtra = saved;
    withExtra.addCaCertificates(authorities);
    QSslConfiguration::setDefaultConfiguration(withExtra);
    const QList<QSslError> errors = QSslCertificate::verify(chain, host);
    QSslConfiguration::setDefaultConfiguration(saved);
    return errors.isEmpty();
}

}  // namespace

// Keeps the main frame on the content host: every other main-frame navigation goes to the
// user's browser instead.
class BannerWebPage final : public QWebEnginePage {
public:
    BannerWebPage(QWebEngineProfile *profile, BannerViewController *controller,
                  std::function<void(const QUrl &)> open)
        : QWebEnginePage(profile, controller), m_openExternally(std::move(open)) {
        connect(this, &QWebEnginePage::certificateError, this,
                [](const QWebEngineCertificateError &error) {
                    QWebEngineCertificateError answer = error;
                    const QUrl url = answer.url();
                    if (answer.isOverridable() &&
                        trustedByExtraAuthority(answer.certificateChain(), url.host())) {
                        answer.acceptCertificate();
                        return;
                    }
                    bannerViewControllerLog.error("Refused the certificate of " + url.host() +
                                                  ": " + answer.description());
                    answer.rejectCertificate();
                });
        connect(this, &QWebEnginePage::newWindowRequested, this,
                [this](QWebEngineNewWindowRequest &request) {
                    openExternally(request.requestedUrl());
                });
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override {
        if (!isMainFrame || isBannerOrigin(url)) return true;
        openExternally(url);
        return false;
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message, int line,
                                  const QString &source) override {
        bannerViewControllerLog.debug(
            QStringLiteral("page: %1 (%2:%3)")
                .arg(StringHelpers::forLog(message), StringHelpers::forLog(source))
                .arg(line));
    }

private:
    void openExternally(const QUrl &url) {
        bannerViewControllerLog.debug("A banner page leaves for " +
                                      url.toDisplayString(QUrl::RemoveQuery) +
                                      ": handed to the browser");
        if (m_openExternally) m_openExternally(url);
    }

    std::function<void(const QUrl &)> m_openExternally;
};

// The object the page's commands reach over the web channel.
class BannerScriptHandler final : public QObject {
    Q_OBJECT

public:
    explicit BannerScriptHandler(BannerViewController *controller)
        : QObject(controller), m_controller(controller) {}

    Q_INVOKABLE void postMessage(const QString &body) { m_controller->receive(body); }

private:
    BannerViewController *m_controller;
};

BannerViewController::BannerViewController(QWidget *parent) : QWidget(parent) {
    bannerViewControllerLog.trace();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

BannerViewController::~BannerViewController() {
    // The page goes before the view that shows it.
    delete m_webView;
    delete m_page;
}

void BannerViewController::setBannerWindow(JSCallDelegate *window, QObject *windowObject) {
    m_window = window;
    m_windowObject = windowObject;
}

void BannerViewController::initialize(BannerZone zone, const QUrl &url) {
    bannerViewControllerLog.trace();
    m_zone = zone;
    QWebEngineProfile *profile = QWebEngineProfile::defaultProfile();
    m_page = new BannerWebPage(profile, this,
                               [this](const QUrl &target) { emit externalLinkRequested(target); });
    m_channel = new QWebChannel(m_page);
    m_handler = new BannerScriptHandler(this);
    m_channel->registerObject(QStringLiteral("processCommand"), m_handler);
    m_page->setWebChannel(m_channel, QWebEngineScript::ApplicationWorld);
    m_page->scripts().insert(mainFrameScript(QStringLiteral("quorlin-banner-channel"),
                                             channelScript(), QWebEngineScript::ApplicationWorld));
    m_page->scripts().insert(mainFrameScript(QStringLiteral("quorlin-banner-handler"),
                                             pageHandlerScript(), QWebEngineScript::MainWorld));
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (!ok) {
            bannerViewControllerLog.error("The banner page could not be loaded");
            emit pageFailed();
        }
    });
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                if (status == QWebEnginePage::NormalTerminationStatus) return;
                bannerViewControllerLog.error(
                    QStringLiteral("The banner page's renderer ended (%1)").arg(exitCode));
                emit pageFailed();
            });

    m_webView = new QWebEngineView(this);
    m_webView->setAccessibleName(QStringLiteral("Banner"));
    m_webView->setPage(m_page);
    layout()->addWidget(m_webView);

    // Each banner page comes fresh from the content host: no cache at all, which also spares
    // clearing one while another banner's page loads.
    if (profile->httpCacheType() != QWebEngineProfile::NoCache) {
        profile->setHttpCacheType(QWebEngineProfile::NoCache);
    }
    // The parameters tell about the user and may be long: their length is enough here.
    bannerViewControllerLog.debug(
        "loading web view with banner url: " + url.toString(QUrl::RemoveQuery) +
        "?zoneid=" + QUrlQuery(url).queryItemValue(QStringLiteral("zoneid")) + " (" +
        QString::number(url.query().size()) + " characters of query)");
    m_page->load(url);
}

void BannerViewController::answerPage(const QString &callbackName, const QString &value) {
    if (!m_page || !isBannerOrigin(m_page->url())) return;
    const std::optional<QString> script = callbackScript(callbackName, value);
    if (!script) {
        bannerViewControllerLog.error(
            "A banner page asked for an answer through a name that is no function: " +
            StringHelpers::forLog(callbackName));
        return;
    }
    m_page->runJavaScript(*script, QWebEngineScript::MainWorld);
}

void BannerViewController::receive(const QString &body) {
    bannerViewControllerLog.trace();
    if (m_flooded) return;
    if (!m_allowance.take(BannerAllowance::Kind::message)) {
        m_flooded = true;
        bannerViewControllerLog.error(
            QStringLiteral("The banner page sent more than %1 commands at once")
                .arg(BannerAllowance::limit(BannerAllowance::Kind::message).burst));
        emit flooded();
        return;
    }
    // At each command: the page may have moved on since it was loaded.
    if (!m_page || !isBannerOrigin(m_page->url())) return;
    bannerViewControllerLog.debug("page command: " + StringHelpers::forLog(body));
    const std::optional<JavascriptCall> call = JavascriptCallFactory::factory(body);
    if (call && m_window && m_windowObject) call->execute(*m_window);
}

#include "BannerViewController.moc"
