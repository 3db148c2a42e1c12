/*
 * Shows each banner in a process of its own and acts here on what that process asks for. show()
 * works out the page address, makes a BannerProcess and writes it the request; the answers come
 * back on standard output, where each message is counted against an allowance, parsed and only
 * then obeyed. One timer watches first the start and later the exit. However the banner ends while
 * its object lives, finish() calls the close callback once. The object deletes itself after its
 * process has finished or failed to start, so WebBanners keeps guarded pointers to it.
 */
#include "app/banner/WebBanners.h"

#include "api/model/User.h"
#include "app/banner/BannerAllowance.h"
#include "app/banner/BannerChannel.h"
#include "app/banner/BannerPage.h"
#include "app/core/support/StringHelpers.h"
#include "app/links/DefaultBrowser.h"
#include "platform/bundle/Bundle.h"
#include "platform/bundle/DeploymentSettings.h"
#include "platform/log/Log.h"
#include "platform/runtime/MainQueue.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSysInfo>
#include <QTimer>
#include <QtGlobal>

static const Log webBannersLog("WebBanners");

using BannerChannel::ChildMessage;

namespace {

// Beyond the page's own time to ask to be shown, which the banner process keeps: its start
// and the web engine's. Only a process stuck past that is ended from here.
constexpr int kStartAllowanceMilliseconds = 10'000;
// How long a process may stay after it has reported its banner closed before it is killed.
constexpr int kLingerMilliseconds = 5'000;
// Refused messages are written to the log up to this many per banner; the rest are counted
// and told once when the banner ends.
constexpr int kLoggedRefusals = 8;

QString kindText(BannerAllowance::Kind kind) {
    switch (kind) {
        case BannerAllowance::Kind::message:
            return QStringLiteral("messages");
        case BannerAllowance::Kind::browserLaunch:
            return QStringLiteral("browser launches");
        case BannerAllowance::Kind::signIn:
            return QStringLiteral("sign-in tokens");
        case BannerAllowance::Kind::settingWrite:
            return QStringLiteral("settings writes");
        case BannerAllowance::Kind::action:
            return QStringLiteral("actions");
    }
    return {};
}

}  // namespace

// One banner process and the one close callback of its banner. Everything the process says
// is checked before it is acted on: the process shows untrusted web content.
class BannerProcess final : public QObject {
public:
    BannerProcess(WebBanners &owner, BannerZone zone, const BannerServices &services,
                  Banners::CloseCallback onClose)
        : m_owner(owner), m_zone(zone), m_services(services), m_onClose(std::move(onClose)) {
        // The one timer serves two waits: for the banner to be shown, and, once it has closed, for
        // its process to go. In the second the banner is closed already, so nothing is logged,
        // finish() calls nobody and end() just kills the process.
        m_watchdog.setSingleShot(true);
        connect(&m_watchdog, &QTimer::timeout, this, [this] {
            if (!m_closed)
                webBannersLog.warning("The banner process did not show its banner in time");
            end(BannerCloseReason::timeout);
        });
        // Standard output carries the messages, so it must stay apart from error output, which
        // goes straight to this program's own.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The banner goes with this program even when this program dies without a word.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        connect(&m_process, &QProcess::readyReadStandardOutput, this, &BannerProcess::read);
        connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            // A process that started and then crashed also emits finished(), which deals with it
            // below. One that never started does not, so it has to be ended here.
            if (error != QProcess::FailedToStart) return;
            webBannersLog.error("The banner program could not start: " + m_process.errorString());
            // Nothing was shown: as if there had been no banner. Not before show() returns.
            QTimer::singleShot(0, this, [this] {
                finish(BannerCloseReason::ok);
                deleteLater();
            });
        });
        // Comes after every end of a started process, the orderly one too. If no close was
        // reported before, the caller hears "timeout"; otherwise only the deletion is left to do.
        // It is put off because this runs inside a signal of m_process, a member of the object.
        connect(&m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus) {
            if (!m_closed) {
                webBannersLog.error(
                    QStringLiteral("The banner process ended early (%1)").arg(code));
            }
            finish(BannerCloseReason::timeout);
            deleteLater();
        });
    }

    // Destroying the object does not call the close callback. The signals are cut first, since the
    // kill and the wait could otherwise bring finished() into an object that is already going. The
    // wait is bounded to 2 seconds.
    ~BannerProcess() override {
        tellWhatWasDropped();
        m_process.disconnect(this);
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.kill();
        m_process.waitForFinished(2000);
    }

    void start(const QString &program, const QStringList &arguments,
               const BannerChannel::ShowRequest &request) {
        m_process.start(program, arguments);
        // When the start has failed already, the error handler ends the banner; there is no one to
        // write to and nothing to watch.
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.write(BannerChannel::frame(request));
        // With the usual 15000 ms for the page this waits 15000 + 10000 = 25000 ms, so the banner
        // process has time to give up first and report the reason itself.
        m_watchdog.start(request.showTimeoutMilliseconds + kStartAllowanceMilliseconds);
    }

    qint64 processId() const { return m_process.processId(); }

private:
    void read() {
        // The output is read even when it is then thrown away, so that it does not pile up in the
        // process's buffer.
        const QByteArray bytes = m_process.readAllStandardOutput();
        // A banner ended for flooding is not listened to while its process goes.
        if (m_flooded) return;
        m_reader.append(bytes);
        // Output arrives in pieces that need not match the messages: one read can bring several,
        // or a part of one.
        while (const std::optional<QByteArray> body = m_reader.next()) {
            // Counted before parsing, so messages that make no sense use up the allowance as well.
            if (!m_allowance.take(BannerAllowance::Kind::message)) {
                flooded();
                return;
            }
            if (const auto message = BannerChannel::parseChildMessage(*body)) {
                obey(*message);
            } else if (++m_refused <= kLoggedRefusals) {
                webBannersLog.warning(
                    QStringLiteral("Refused a message of %1 bytes from the banner "
                                   "process")
                        .arg(body->size()));
            }
        }
        // Looked at after the loop, so messages taken from the reader before it was spoiled have
        // been obeyed.
        if (m_reader.isSpoiled()) {
            webBannersLog.error("The banner process sent a message beyond the size limit: ended");
            end(BannerCloseReason::timeout);
        }
    }

    // More messages than any page sends: the banner ends, and its process with it.
    void flooded() {
        m_flooded = true;
        // A new reader drops what is still buffered; the flag keeps later output from filling it
        // again.
        m_reader = BannerChannel::FrameReader(BannerChannel::maxChildFrameBytes);
        webBannersLog.error(QStringLiteral("The banner process sent more than %1 messages at once: "
                                           "ended")
                                .arg(BannerAllowance::limit(BannerAllowance::Kind::message).burst));
        end(BannerCloseReason::timeout);
    }

    // Takes what the message would cause from the banner's allowance; the first refusal of a
    // kind is logged, the rest are told when the banner ends.
    bool allowed(std::initializer_list<BannerAllowance::Kind> kinds) {
        // One answer covers the whole list: an upgrade page needs a browser launch and a sign-in
        // token, and it is not opened when this says no. Call it last before acting, because a
        // granted request is used up.
        if (m_allowance.take(kinds)) return true;
        for (const BannerAllowance::Kind kind : kinds) {
            if (m_allowance.refusals(kind) == 1) {
                webBannersLog.warning("The banner asked for more " + kindText(kind) +
                                      " than a banner may have: dropped");
            }
        }
        return false;
    }

    // The totals include what was logged one by one: after 11 refused messages, 8 have lines of
    // their own and this one says 11. Kinds refused just once are left out, as allowed() has
    // logged that refusal. The message kind is missing because its first refusal ends the banner
    // with an error of its own.
    void tellWhatWasDropped() const {
        QStringList dropped;
        if (m_refused > kLoggedRefusals)
            dropped << QStringLiteral("%1 refused messages").arg(m_refused);
        for (const BannerAllowance::Kind kind :
             {BannerAllowance::Kind::browserLaunch, BannerAllowance::Kind::signIn,
              BannerAllowance::Kind::settingWrite, BannerAllowance::Kind::action}) {
            if (m_allowance.refusals(kind) > 1) {
                dropped
                    << QStringLiteral("%1 %2").arg(m_allowance.refusals(kind)).arg(kindText(kind));
            }
        }
        if (!dropped.isEmpty())
            webBannersLog.warning("The banner had dropped in all: " + dropped.join(", "));
    }

    void obey(const ChildMessage &message) {
        using Kind = BannerAllowance::Kind;
        // A banner that has ended only has its window go, which lets the popover open after a
        // start-up banner.
        if (m_closed && message.type != ChildMessage::Type::startupBannerClosed) return;
        DefaultBrowser *browser = m_services.browser;
        switch (message.type) {
            case ChildMessage::Type::shown:
                // From here on no timer runs until the process reports the close: the user may
                // leave the banner open as long as they like.
                m_watchdog.stop();
                break;
            case ChildMessage::Type::keepPopoverOpenOnce:
                if (allowed({Kind::action})) emit m_owner.keepPopoverOpenRequested();
                break;
            case ChildMessage::Type::startupBannerClosed:
                // Announced for the start-up zone alone and at most once, however often the
                // process repeats it.
                if (m_zone != BannerZone::startup || m_startupClosed) break;
                m_startupClosed = true;
                emit m_owner.startupBannerClosed();
                break;
            case ChildMessage::Type::disconnect:
                if (allowed({Kind::action})) emit m_owner.disconnectRequested();
                break;
            case ChildMessage::Type::storeSetting:
                if (allowed({Kind::settingWrite})) storeSetting(message.text, message.value);
                break;
            case ChildMessage::Type::openUpgrade:
                // The browser is tested first, so a banner without one uses up no allowance.
                if (browser && allowed({Kind::browserLaunch, Kind::signIn})) {
                    browser->openPageAuthenticated(ApiPage::upgrade, upgrade(message.text));
                }
                break;
            case ChildMessage::Type::openAccount:
                if (browser && allowed({Kind::browserLaunch, Kind::signIn})) {
                    browser->openPageAuthenticated(ApiPage::account);
                }
                break;
            case ChildMessage::Type::openLink:
                if (!browser) break;
                // A link that signs the user in takes a sign-in token on top of the browser
                // launch; a plain one takes the launch alone.
                if (message.auth) {
                    if (allowed({Kind::browserLaunch, Kind::signIn})) {
                        browser->openAddressAuthenticated(message.text);
                    }
                } else if (allowed({Kind::browserLaunch})) {
                    browser->openAddress(message.text);
                }
                break;
            case ChildMessage::Type::closed:
                // This order matters: finish() stops the timer, so the wait for the process to go
                // must be started after it.
                finish(message.reason);
                // The process ends by itself once its window has gone; one that lingers is
                // ended.
                m_process.closeWriteChannel();
                m_watchdog.start(kLingerMilliseconds);
                break;
        }
    }

    void storeSetting(const QString &name, const QString &value) {
        // The settings are read afresh for each write, which keeps what another banner has stored
        // since this one opened. The log gets lengths in place of the refused texts.
        if (!BannerSettings(m_services.defaults).setValue(name, value)) {
            webBannersLog.warning(
                QStringLiteral("Refused a banner setting with a name of %1 and a value "
                               "of %2 characters: names may have %3, values %4, and "
                               "%5 settings are kept at most")
                    .arg(name.size())
                    .arg(value.size())
                    .arg(BannerSettings::maxNameLength)
                    .arg(BannerSettings::maxValueLength)
                    .arg(BannerSettings::maxCount));
            return;
        }
        webBannersLog.debug("set setting for " + StringHelpers::forLog(name) + " with value of " +
                            QString::number(value.size()) + " characters");
    }

    // The upgrade page's parameters: where the user came from, then the stored settings.
    QVariantMap upgrade(const QString &bannerName) const {
        // The user is asked for again at this moment, as the one seen when the banner opened may
        // have signed out since. Without a user or a location the country is sent empty.
        const User *user = m_services.currentUser ? m_services.currentUser() : nullptr;
        const QString country =
            user && user->location ? user->location->countryCode.toLower() : QString();
        QVariantMap parameters{
            {QStringLiteral("channel"), QStringLiteral("client")},
            {QStringLiteral("conversionpoint"), bannerName},
            {QStringLiteral("country"), country},
        };
        const BannerSettings stored(m_services.defaults);
        for (auto it = stored.settings().begin(); it != stored.settings().end(); ++it) {
            // The three fixed parameters win: a stored setting named "country" is left out here,
            // whereas in the banner's own page address a stored setting replaces the parameter of
            // its name.
            if (!parameters.contains(it.key())) parameters.insert(it.key(), it.value());
        }
        return parameters;
    }

    void finish(BannerCloseReason reason) {
        // Stopped even when the banner has closed already, which ends the wait for a lingering
        // process once that process has finished.
        m_watchdog.stop();
        if (m_closed) return;
        // The flag is set and the callback taken out before the call, so a callback that leads
        // back here finds the banner closed and is not called twice. The null is assigned because
        // a moved-from function is left in an unspecified state.
        m_closed = true;
        const Banners::CloseCallback onClose = std::move(m_onClose);
        m_onClose = nullptr;
        if (onClose) onClose(reason);
    }

    // Gives up on the process: its banner ends with `reason` and the process is ended.
    void end(BannerCloseReason reason) {
        // The reason is settled before the kill; finished() follows later, finds the banner closed
        // and only deletes the object.
        finish(reason);
        m_process.kill();
    }

    WebBanners &m_owner;
    BannerZone m_zone;
    // A copy, but the browser and the defaults in it are plain pointers, which must outlive the
    // banner.
    BannerServices m_services;
    Banners::CloseCallback m_onClose;
    QProcess m_process;
    BannerChannel::FrameReader m_reader{BannerChannel::maxChildFrameBytes};
    BannerAllowance m_allowance;
    QTimer m_watchdog;
    int m_refused = 0;
    bool m_flooded = false;
    bool m_closed = false;
    // Kept apart from m_closed, because the window's going may be reported after the close itself.
    bool m_startupClosed = false;
};

WebBanners::WebBanners(BannerServices services, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_program(installedProgram()) {}

// The banners are children and would go with the QObject base anyway, but only after m_open and
// the other members. Deleting them here lets them go while the owner they refer to is still whole.
// Pointers to banners that have deleted themselves are null, and deleting null does nothing.
WebBanners::~WebBanners() {
    for (const QPointer<BannerProcess> &banner : std::as_const(m_open)) delete banner.data();
}

void WebBanners::show(BannerZone zone, CloseCallback onClose) {
    // Banners that have deleted themselves leave null pointers behind, which are cleared out here.
    m_open.removeAll(nullptr);
    // The callback is queued, so a caller never hears of the end before show() has returned; a
    // failed start keeps the same rule. It captures a copy because `onClose` is gone by then. Use
    // it only before `onClose` is moved into the banner.
    const auto giveUp = [&onClose](BannerCloseReason reason) {
        if (onClose) MainQueue::async([onClose, reason] { onClose(reason); });
    };
    if (!webEngineCanRun()) {
        webBannersLog.warning("No banner: its web page is not shown to a program run as root");
        // A banner that may not run counts as no banner, hence "ok"; one without an address below
        // reports "timeout".
        giveUp(BannerCloseReason::ok);
        return;
    }
    BannerTargetingSources sources;
    sources.user = m_services.currentUser ? m_services.currentUser() : nullptr;
    sources.defaults = m_services.defaults;
    sources.osVersion = QSysInfo::prettyProductName();
    sources.appBuild = Bundle::build();
    const std::optional<QUrl> url =
        bannerPageUrl(zone, bannerTargetingParameters(sources), m_services.defaults);
    if (!url) {
        webBannersLog.error("The banner content host makes no page address");
        giveUp(BannerCloseReason::timeout);
        return;
    }
    // Asked for only once there is an address, so a banner given up above leaves the popover
    // alone.
    emit keepPopoverOpenRequested();

    BannerChannel::ShowRequest request;
    request.zone = zone;
    request.url = *url;
    request.bannerHost = DeploymentSettings::shared().bannerHost;
    request.extraTrustedCaFile = DeploymentSettings::shared().extraTrustedCaFile;
    // The process gets a snapshot of the settings; what its page changes comes back as
    // storeSetting messages and is stored here.
    request.settings = BannerSettings(m_services.defaults).settings();
    request.showTimeoutMilliseconds = m_services.showTimeoutMilliseconds;
    auto *banner = new BannerProcess(*this, zone, m_services, std::move(onClose));
    banner->setParent(this);
    // Listed before the start, so the destructor and runningProcessIds() know of it from the first
    // moment. The pointer stays good through start(), as a failed start deletes the object only
    // later.
    m_open.append(banner);
    banner->start(m_program, m_arguments, request);
}

bool WebBanners::webEngineCanRun() {
    // Chromium, the engine inside, refuses to run as root while its sandbox is on. Only the
    // variable's presence is tested, so any value counts.
    return geteuid() != 0 || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX");
}

QString WebBanners::installedProgram() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("quorlin-banner"));
}

// Takes effect with the next show(); banners already running keep their process.
void WebBanners::setProgram(const QString &program, const QStringList &arguments) {
    m_program = program;
    m_arguments = arguments;
}

QList<qint64> WebBanners::runningProcessIds() const {
    QList<qint64> ids;
    for (const QPointer<BannerProcess> &banner : m_open) {
        // Skips banners that have deleted themselves since the last show(), and those whose
        // process is not running, for which QProcess gives 0.
        if (banner && banner->processId() > 0) ids.append(banner->processId());
    }
    return ids;
}
