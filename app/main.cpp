#include "app/delegate/AppComposition.h"
#include "platform/bundle/Bundle.h"
#include "platform/bundle/DeploymentSettings.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <QStringList>

#include <cstdio>

namespace {

QString versionText() {
    return QStringLiteral("quorlin-vpn ") + Bundle::version() + QStringLiteral(" (build ") +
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
        std::fputs(qPrintable(parser.helpText()), stdout);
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

    // The banners' web engine shares its drawing contexts with the widgets.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorlin-vpn"));
    QApplication::setApplicationDisplayName(Bundle::name());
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
    if (!composition.claimInstance()) return 0;
    composition.launch();
    return QApplication::exec();
}
