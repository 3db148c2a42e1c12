#include "app/delegate/AppComposition.h"
#include "platform/bundle/Bundle.h"
#include "platform/bundle/DeploymentSettings.h"
#include "platform/desktop/DisplayPlatform.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <QStringList>

#include <cstdio>

namespace {

const QString programName = QStringLiteral("quorlin-vpn");

QString versionText() {
    return programName + QLatin1Char(' ') + Bundle::version() + QStringLiteral(" (build ") +
           Bundle::build() + QLatin1Char(')');
}

// Answers the exit code when the arguments end the run before any window (help, version,
// errors), so that these work without a display.
std::optional<int> handleArguments(int argc, char **argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Quorlin VPN: the Marrowvane VPN client in the system tray."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    // Qt's own options (-platform, -display, ...) are passed on to the application.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    parser.parse(arguments);
    if (parser.isSet(help)) {
        // Without an application object Qt doesn't know the program's name.
        QString text = parser.helpText();
        text.replace(QStringLiteral("<executable_name>"), programName);
        std::fputs(qPrintable(text), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("%s\n", qPrintable(versionText()));
        return 0;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char **argv) {
    if (const auto code = handleArguments(argc, argv)) return *code;
    DisplayPlatform::choose(argc, argv);

    QApplication application(argc, argv);
    QApplication::setApplicationName(programName);
    // No display name: Qt would append it to every window title, and the program's titles
    // already carry the name where they want it ("Quorlin VPN Settings").
    QApplication::setApplicationVersion(Bundle::version());
    // A tray program: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    const auto deployment = DeploymentSettings::loadDefault();
    if (!deployment.settings) {
        const QString message =
            QStringLiteral("Quorlin can't start: its deployment settings are unreadable.\n") +
            deployment.error;
        std::fprintf(stderr, "%s\n", qPrintable(message));
        QMessageBox::critical(nullptr, Bundle::name(), message);
        return 1;
    }
    DeploymentSettings::setShared(*deployment.settings);

    AppComposition composition;
    // Before the tray icon: a second launch must not show one, not even for a moment.
    if (!composition.claimInstance()) return 0;
    composition.launch();
    return QApplication::exec();
}
