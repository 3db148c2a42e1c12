/*
 * Waits for bytes on the input pipe, turns the first complete request into a banner window, and
 * sends that window's messages back over the output pipe. Incoming bytes collect in m_reader until
 * a whole frame can be parsed. The process ends with code 0 when the window is destroyed or the
 * pipe closes or fails, and with 2 after a bad, second or oversized message.
 */
#include "app/banner/view/BannerProgram.h"

#include "app/banner/view/BannerWindow.h"
#include "platform/bundle/DeploymentSettings.h"
#include "platform/log/Log.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>

static const Log bannerProgramLog("BannerProgram");

// Non-blocking input is required because read() loops until the pipe is empty; a blocking read
// there would freeze the event loop, and the banner with it.
BannerProgram::BannerProgram(int input, int output, QObject *parent)
    : QObject(parent), m_input(input), m_output(output) {
    ::fcntl(m_input, F_SETFL, ::fcntl(m_input, F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(m_input, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &BannerProgram::read);
}

BannerProgram::~BannerProgram() {
    delete m_window.data();
    ::close(m_input);
    ::close(m_output);
}

void BannerProgram::read() {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(m_input, buffer, sizeof buffer);
        if (count > 0) {
            m_reader.append(QByteArray(buffer, count));
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // The tray program has gone, or is done with this banner: so is this process.
        m_notifier->setEnabled(false);
        // Frames gathered in this same call are not parsed, so a request followed at once by a
        // closed pipe may never be shown.
        end(0);
        return;
    }
    while (const std::optional<QByteArray> body = m_reader.next()) {
        const std::optional<BannerChannel::ShowRequest> request =
            BannerChannel::parseShowRequest(*body);
        if (!request || m_shown) {
            bannerProgramLog.error("The tray program sent no banner to show");
            end(2);
            return;
        }
        show(*request);
    }
    if (m_reader.isSpoiled()) {
        bannerProgramLog.error("The tray program sent a message beyond the size limit");
        end(2);
    }
}

void BannerProgram::show(const BannerChannel::ShowRequest &request) {
    m_shown = true;
    // The shared settings must be in place before the page loads, since its certificate check
    // reads the extra authority from them.
    DeploymentSettings deployment;
    deployment.bannerHost = request.bannerHost;
    deployment.extraTrustedCaFile = request.extraTrustedCaFile;
    DeploymentSettings::setShared(deployment);

    BannerWindowSetup setup;
    setup.settings = request.settings;
    setup.showTimeoutMilliseconds = request.showTimeoutMilliseconds;
    m_window = new BannerWindow(std::move(setup));
    connect(m_window, &BannerWindow::trayProgramTold, this,
            [this](const BannerChannel::ChildMessage &message) {
                write(BannerChannel::frame(message));
            });
    // The process waits for the window's destruction, not its close callback, which only writes
    // the result.
    connect(m_window, &QObject::destroyed, this, [this] { end(0); });
    m_window->show(request.zone, request.url, [this](BannerCloseReason reason) {
        BannerChannel::ChildMessage closed;
        closed.type = BannerChannel::ChildMessage::Type::closed;
        closed.reason = reason;
        write(BannerChannel::frame(closed));
    });
}

void BannerProgram::write(const QByteArray &bytes) {
    qsizetype written = 0;
    while (written < bytes.size()) {
        // A pipe may take part of a frame: if 4 of 10 bytes go, the next call starts at offset 4
        // with 6 left.
        const ssize_t count =
            ::write(m_output, bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            bannerProgramLog.error("The tray program no longer listens");
            end(0);
            return;
        }
        written += count;
    }
}

void BannerProgram::end(int code) {
    QCoreApplication::exit(code);
}
