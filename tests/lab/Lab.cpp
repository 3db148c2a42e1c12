#include "Lab.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>

namespace {

// A test's first failure prints what charon and the kernel hold at that moment: where the lab
// runs inside a virtual machine, nothing else of it outlives the machine, and a wait that ran
// out under emulation looks the same as a block that doesn't hold until these are read.
class FailureReport final : public ::testing::EmptyTestEventListener {
public:
    explicit FailureReport(const Lab &lab) : m_lab(lab) {}
    void OnTestStart(const ::testing::TestInfo &) override {
        m_logFrom = m_lab.clientLogSize();
        m_reported = false;
    }
    void OnTestPartResult(const ::testing::TestPartResult &result) override {
        if (!result.failed() || m_reported) return;
        m_reported = true;
        std::printf("[   LAB    ] the client side at the test's first failure:\n%s\n",
                    qPrintable(m_lab.clientState(m_logFrom)));
        std::fflush(stdout);
    }

private:
    const Lab &m_lab;
    qint64 m_logFrom = 0;
    bool m_reported = false;
};

}  // namespace

std::unique_ptr<Lab> Lab::start(const QStringList &responders, QString *skipReason,
                                QString *error) {
    std::unique_ptr<Lab> lab(new Lab());
    if (!lab->m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder for the lab");
        return nullptr;
    }
    QStringList arguments{QStringLiteral("run"), lab->m_dir.path()};
    for (const QString &spec : responders) arguments << QStringLiteral("--responder") << spec;
    lab->m_process.setProgram(QStringLiteral(QUORLIN_LAB_SCRIPT));
    lab->m_process.setArguments(arguments);
    lab->m_process.start();

    // The script bounds each of its own waits and ends with its reason when one runs out, so
    // its answer or its end is what is waited on: on a busy or emulated machine the set-up
    // takes many times what it takes on an idle one.
    QByteArray out;
    while (!out.contains("ready\n") && lab->m_process.state() != QProcess::NotRunning) {
        lab->m_process.waitForReadyRead(100);
        out += lab->m_process.readAllStandardOutput();
    }
    if (!out.contains("ready\n")) {
        lab->m_process.closeWriteChannel();
        lab->m_process.waitForFinished(-1);
        const QString messages = QString::fromUtf8(lab->m_process.readAllStandardError()).trimmed();
        if (lab->m_process.exitStatus() == QProcess::NormalExit &&
            lab->m_process.exitCode() == 77) {
            *skipReason = messages;
        } else {
            *error = QStringLiteral("the lab did not start: ") + lab->m_process.errorString() +
                     QStringLiteral(": ") + messages;
        }
        return nullptr;
    }

    QFile env(lab->m_dir.filePath(QStringLiteral("lab.env")));
    env.open(QIODevice::ReadOnly);
    for (const QByteArray &line : env.readAll().split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0) {
            lab->m_env.insert(QString::fromUtf8(line.left(equals)),
                              QString::fromUtf8(line.mid(equals + 1)));
        }
    }
    // Every lab test's output says which IPsec it ran on: where the modes differ, that is
    // what a result means.
    std::printf("[   LAB    ] IPsec: %s\n", qPrintable(lab->ipsec()));
    std::fflush(stdout);
    lab->m_failureReport = new FailureReport(*lab);
    ::testing::UnitTest::GetInstance()->listeners().Append(lab->m_failureReport);
    const int count = lab->m_env.value(QStringLiteral("LAB_RESPONDERS")).toInt();
    for (int i = 0; i < count; ++i) {
        lab->m_responders.push_back({lab->m_env.value(QStringLiteral("LAB_RESPONDER_%1").arg(i)),
                                     lab->m_env.value(QStringLiteral("LAB_PROTECTED_%1").arg(i)),
                                     lab->m_dir.filePath(QStringLiteral("responder%1").arg(i))});
    }
    return lab;
}

Lab::~Lab() {
    if (m_failureReport) {
        delete ::testing::UnitTest::GetInstance()->listeners().Release(m_failureReport);
    }
    // The teardown ignores signals and runs to its end (each of its waits is bounded): cutting
    // it short would leave its namespaces behind.
    m_process.closeWriteChannel();
    m_process.waitForFinished(-1);
}

int Lab::swanctl(const QString &dir, const QStringList &arguments, QString *output) const {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("STRONGSWAN_CONF"), dir + QStringLiteral("/strongswan.conf"));
    environment.insert(QStringLiteral("SWANCTL_DIR"), dir + QStringLiteral("/swanctl"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(
        value(QStringLiteral("LAB_SWANCTL")),
        arguments + QStringList{QStringLiteral("--uri"),
                                QStringLiteral("unix://") + dir + QStringLiteral("/charon.vici")});
    process.waitForFinished(30000);
    if (output) *output = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

int Lab::clientSwanctl(const QStringList &arguments, QString *output) const {
    return swanctl(clientDir(), arguments, output);
}

int Lab::responderSwanctl(int index, const QStringList &arguments, QString *output) const {
    return swanctl(m_responders.at(std::size_t(index)).dir, arguments, output);
}

QByteArray Lab::command(const QByteArray &line) {
    // Answered once the script has seen what it waits for (the old charon reaped, the new one
    // answering), each of its waits bounded there; a time limit here gave up on a busy machine
    // while the script went on, and its late answer was then taken for the next command's.
    m_process.write(line + '\n');
    QByteArray out;
    while (!out.contains('\n')) {
        if (m_process.state() == QProcess::NotRunning) return {};
        m_process.waitForReadyRead(100);
        out += m_process.readAllStandardOutput();
    }
    return out.trimmed();
}

bool Lab::clientCharonAnswered(const QByteArray &answer, const QByteArray &word) {
    const QList<QByteArray> words = answer.split(' ');
    if (words.size() != 2 || words[0] != word) return false;
    m_env.insert(QStringLiteral("LAB_CLIENT_PID"), QString::fromUtf8(words[1]));
    return true;
}

bool Lab::restartClientCharon() {
    return clientCharonAnswered(command("restart-client"), "restarted");
}

bool Lab::stopClientCharon() {
    return command("stop-client") == "stopped";
}

bool Lab::endClientCharon() {
    return command("end-client") == "ended";
}

bool Lab::startClientCharon() {
    return clientCharonAnswered(command("start-client"), "started");
}

int Lab::clientRun(const QStringList &command, QString *output, int timeoutMs) const {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(
        QStringLiteral("ip"),
        QStringList{QStringLiteral("netns"), QStringLiteral("exec"), clientNamespace()} + command);
    const bool ended = process.waitForFinished(timeoutMs);
    if (!ended) {
        process.kill();
        process.waitForFinished(5000);
    }
    if (output) *output = QString::fromUtf8(process.readAll());
    if (!ended || process.exitStatus() != QProcess::NormalExit) return -1;
    return process.exitCode();
}

bool Lab::clientReaches(const QString &address) const {
    static const QString script = QStringLiteral(
        "import socket, sys\n"
        "socket.create_connection((sys.argv[1], int(sys.argv[2])), timeout=2).close()\n");
    return clientRun({QStringLiteral("python3"), QStringLiteral("-c"), script, address,
                      value(QStringLiteral("LAB_PROBE_PORT"))}) == 0;
}

QString Lab::clientLookUp(const QString &name) const {
    // `ip netns exec` gives the command a mount namespace of its own, so the bind mount
    // stays there. Bound at each look-up: charon replaces the file rather than rewriting it.
    QString output;
    clientRun(
        {QStringLiteral("sh"), QStringLiteral("-c"),
         QStringLiteral("mount --bind \"$1\" /etc/resolv.conf && exec getent ahostsv4 \"$2\""),
         QStringLiteral("sh"), resolvConf(), name},
        &output);
    return output.section(QLatin1Char(' '), 0, 0).trimmed();
}

qint64 Lab::clientLogSize() const {
    return QFileInfo(clientDir() + QStringLiteral("/charon.log")).size();
}

QString Lab::clientState(qint64 logFrom) const {
    constexpr int kLogLines = 200;
    QFile log(clientDir() + QStringLiteral("/charon.log"));
    QStringList lines;
    if (log.open(QIODevice::ReadOnly) && log.seek(std::min(logFrom, log.size())))
        lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() > kLogLines) lines = lines.mid(lines.size() - kLogLines);
    QString report =
        QStringLiteral("IPsec: %1\ncharon's log during the test (last %2 lines):\n%3\n")
            .arg(ipsec())
            .arg(kLogLines)
            .arg(lines.join(QLatin1Char('\n')));
    const auto section = [&](const QString &title, const QString &output) {
        report += title + QStringLiteral(":\n") + output.trimmed() + QLatin1Char('\n');
    };
    QString output;
    clientSwanctl({QStringLiteral("--list-sas")}, &output);
    section(QStringLiteral("swanctl --list-sas"), output);
    clientSwanctl({QStringLiteral("--list-pols")}, &output);
    section(QStringLiteral("swanctl --list-pols"), output);
    const QList<QStringList> commands{
        {QStringLiteral("ip"), QStringLiteral("xfrm"), QStringLiteral("policy")},
        {QStringLiteral("ip"), QStringLiteral("xfrm"), QStringLiteral("state")},
        {QStringLiteral("ip"), QStringLiteral("route"), QStringLiteral("show"),
         QStringLiteral("table"), QStringLiteral("220")},
        {QStringLiteral("ip"), QStringLiteral("-6"), QStringLiteral("route"),
         QStringLiteral("show"), QStringLiteral("table"), QStringLiteral("220")}};
    for (const QStringList &command : commands) {
        clientRun(command, &output);
        section(command.join(QLatin1Char(' ')), output);
    }
    return report;
}

Lab::Capture::Capture(const Lab &lab, const QStringList &links, const QString &filter) {
    for (const QString &link : links) {
        const QString file = lab.dir() + QStringLiteral("/capture-") + link + QStringLiteral("-") +
                             QString::number(QDateTime::currentMSecsSinceEpoch()) +
                             QStringLiteral(".pcap");
        auto process = std::make_unique<QProcess>();
        // Each packet goes to the file as it comes: without immediate mode the kernel hands
        // them over a block at a time, and what the last block held when the capture ended
        // (up to a second's worth) was lost.
        process->start(
            QStringLiteral("ip"),
            {QStringLiteral("netns"), QStringLiteral("exec"), lab.clientNamespace(),
             QStringLiteral("tcpdump"), QStringLiteral("-i"), link, QStringLiteral("-n"),
             QStringLiteral("-U"), QStringLiteral("--immediate-mode"), QStringLiteral("-Q"),
             QStringLiteral("out"), QStringLiteral("-w"), file, filter});
        // tcpdump says so once the capture runs.
        QByteArray said;
        QDeadlineTimer deadline(10000);
        while (!said.contains("listening on") && !deadline.hasExpired() &&
               process->state() != QProcess::NotRunning) {
            process->waitForReadyRead(100);
            said += process->readAllStandardError();
        }
        m_started = m_started && said.contains("listening on");
        m_processes.push_back(std::move(process));
        m_files << file;
    }
}

Lab::Capture::~Capture() {
    stop();
}

QStringList Lab::Capture::stop() {
    for (const auto &process : m_processes) {
        if (process->state() == QProcess::NotRunning) continue;
        process->terminate();
        if (!process->waitForFinished(5000)) process->kill();
        process->waitForFinished(5000);
    }
    m_processes.clear();
    QStringList packets;
    for (const QString &file : m_files) {
        QProcess read;
        read.start(QStringLiteral("tcpdump"), {QStringLiteral("-n"), QStringLiteral("-r"), file});
        read.waitForFinished(10000);
        for (const QString &line : QString::fromUtf8(read.readAllStandardOutput()).split('\n')) {
            if (!line.trimmed().isEmpty()) packets << line;
        }
    }
    m_files.clear();
    return packets;
}
