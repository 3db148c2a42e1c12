// Runs the fake service on its own:
//     quorlin-fake-service [--port N] [--folder DIR]
// It makes its certificates in DIR (default "fake-service" in the current folder), writes
// DIR/deployment.json pointing at itself, and serves until it is stopped. Start the client
// with QUORLIN_DEPLOYMENT_SETTINGS=DIR/deployment.json.
#include "FakeService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("The fake Marrowvane service over HTTPS on 127.0.0.1.");
    parser.addHelpOption();
    const QCommandLineOption portOption("port", "Port to listen on (0: any free one).", "port",
                                        "0");
    const QCommandLineOption folderOption("folder", "Folder for certificates and settings.",
                                          "folder", "fake-service");
    parser.addOption(portOption);
    parser.addOption(folderOption);
    parser.process(app);

    const QString folder = QDir(parser.value(folderOption)).absolutePath();
    QString error;
    auto pki = FakeServicePki::create(folder + "/pki", &error);
    if (!pki) {
        std::fprintf(stderr, "cannot make certificates: %s\n", qPrintable(error));
        return 1;
    }

    FakeService service(*pki);
    if (!service.start(static_cast<quint16>(parser.value(portOption).toUInt()))) {
        std::fprintf(stderr, "cannot listen on port %s\n", qPrintable(parser.value(portOption)));
        return 1;
    }
    const QString settings = folder + "/deployment.json";
    if (!service.writeDeploymentSettings(settings, &error)) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(settings), qPrintable(error));
        return 1;
    }
    service.setObserver([](const FakeRequest &request) {
        std::printf("%s\n", qPrintable(request.line()));
        std::fflush(stdout);
    });
    std::printf("fake service on https://%s (settings: %s; user %s, password %s)\n",
                qPrintable(service.apiHost()), qPrintable(settings), FakeApiV1::kUsername,
                FakeApiV1::kPassword);
    std::fflush(stdout);
    return app.exec();
}
