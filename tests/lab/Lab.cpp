#include "Lab.h"

#include <QDeadlineTimer>
#include <QFile>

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

    QByteArray out;
    QDeadlineTimer deadline(30000);
    while (!out.contains("ready\n") && !deadline.hasExpired()) {
        if (lab->m_process.state() == QProcess::NotRunning) break;
        lab->m_process.waitForReadyRead(100);
        out += lab->m_process.readAllStandardOutput();
    }
    if (!out.contains("ready\n")) {
        lab->m_process.closeWriteChannel();
        lab->m_process.waitForFinished(10000);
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
    const int count = lab->m_env.value(QStringLiteral("LAB_RESPONDERS")).toInt();
    for (int i = 0; i < count; ++i) {
        lab->m_responders.push_back({lab->m_env.value(QStringLiteral("LAB_RESPONDER_%1").arg(i)),
                                     lab->m_env.value(QStringLiteral("LAB_PROTECTED_%1").arg(i)),
                                     lab->m_dir.filePath(QStringLiteral("responder%1").arg(i))});
    }
    return lab;
}

Lab::~Lab() {
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(15000)) {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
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

bool Lab::restartClientCharon() {
    m_process.write("restart-client\n");
    QByteArray out;
    QDeadlineTimer deadline(15000);
    while (!out.contains('\n') && !deadline.hasExpired()) {
        if (m_process.state() == QProcess::NotRunning) return false;
        m_process.waitForReadyRead(100);
        out += m_process.readAllStandardOutput();
    }
    const QList<QByteArray> words = out.trimmed().split(' ');
    if (words.size() != 2 || words[0] != "restarted") return false;
    m_env.insert(QStringLiteral("LAB_CLIENT_PID"), QString::fromUtf8(words[1]));
    return true;
}
