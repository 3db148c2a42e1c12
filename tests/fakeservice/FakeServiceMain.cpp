// Runs the fake service on its own:
//     quorlin-fake-service [--port N] [--folder DIR] [--data FILE] [--garbage html|binary]
//                          [--banner-script FILE]
// It makes its certificates in DIR (default "fake-service" in the current folder), writes
// DIR/deployment.json pointing at itself, and serves until it is stopped. Start the client
// with QUORLIN_DEPLOYMENT_SETTINGS=DIR/deployment.json. FILE (JSON) replaces the built-in
// "servers" and "favorites", overrides keys of the "status" answer and adds "tokens"
// ({token, secret, username}), so that a client can start already signed in (the demo's
// account in the keyring), and "nextTokens" ({token, secret}), which the next log-ins issue
// in order, so that a client that signs in gets a token the VPN servers know. With --garbage
// every request is answered 200 with a body no client can decode: an HTML page, as a captive
// portal or a proxy sends, or binary bytes labelled as JSON. Each ticket posted to the help
// desk is printed on a line of its own after its request: "ticket " and its summary in JSON;
// each upload likewise: "upload " and its file name, size and SHA-256 in JSON.
#include "FakeService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>

namespace {

bool loadData(const QString &path, FakeApiV1 &v1, QString *error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    const auto data = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    if (!data.is_object()) {
        *error = QStringLiteral("not a JSON object");
        return false;
    }
    try {
        if (data.contains("servers")) v1.servers = data.at("servers");
        if (data.contains("favorites")) v1.favorites = data.at("favorites");
        const nlohmann::json status = data.value("status", nlohmann::json::object());
        for (const auto &[key, value] : status.items()) v1.status[key] = value;
        for (const auto &token : data.value("tokens", nlohmann::json::array())) {
            FakeApiV1::Token issued;
            issued.token = QString::fromStdString(token.at("token").get<std::string>());
            issued.secret = QString::fromStdString(token.at("secret").get<std::string>());
            issued.username = QString::fromStdString(token.at("username").get<std::string>());
            v1.tokens[issued.token] = issued;
        }
        for (const auto &token : data.value("nextTokens", nlohmann::json::array())) {
            v1.nextTokens.emplace_back(
                QString::fromStdString(token.at("token").get<std::string>()),
                QString::fromStdString(token.at("secret").get<std::string>()));
        }
    } catch (const nlohmann::json::exception &e) {
        *error = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

std::optional<FakeReply> garbageReply(const QString &kind) {
    if (kind == "html") {
        return FakeReply::text(200,
                               "<!DOCTYPE html><html><body><h1>Sign in to the network</h1>"
                               "</body></html>",
                               "text/html; charset=utf-8");
    }
    if (kind == "binary") {
        return FakeReply::text(200, QByteArray("\x00\xff{\"status\x01\xfe", 12),
                               "application/json");
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("The fake Marrowvane service over HTTPS on 127.0.0.1.");
    parser.addHelpOption();
    const QCommandLineOption portOption("port", "Port to listen on (0: any free one).", "port",
                                        "0");
    const QCommandLineOption folderOption("folder", "Folder for certificates and settings.",
                                          "folder", "fake-service");
    const QCommandLineOption dataOption("data", "JSON of servers, favourites and tokens.", "file");
    const QCommandLineOption garbageOption(
        "garbage", "Answer every request with an undecodable body: html or binary.", "kind");
    const QCommandLineOption bannerOption(
        "banner-script", "JavaScript that the banner page runs once loaded.", "file");
    parser.addOption(garbageOption);
    parser.addOption(bannerOption);
    parser.addOption(portOption);
    parser.addOption(folderOption);
    parser.addOption(dataOption);
    parser.process(app);

    std::optional<FakeReply> garbage;
    if (parser.isSet(garbageOption)) {
        garbage = garbageReply(parser.value(garbageOption));
        if (!garbage) {
            std::fprintf(stderr, "--garbage takes html or binary\n");
            return 2;
        }
    }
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
    // After the start, which makes the status answer for the service's own address.
    if (parser.isSet(dataOption) && !loadData(parser.value(dataOption), service.v1(), &error)) {
        std::fprintf(stderr, "cannot read %s: %s\n", qPrintable(parser.value(dataOption)),
                     qPrintable(error));
        return 1;
    }
    if (parser.isSet(bannerOption)) {
        QFile script(parser.value(bannerOption));
        if (!script.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(parser.value(bannerOption)));
            return 1;
        }
        service.banners().script = QString::fromUtf8(script.readAll());
    }
    const QString settings = folder + "/deployment.json";
    if (!service.writeDeploymentSettings(settings, &error)) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(settings), qPrintable(error));
        return 1;
    }
    if (garbage) {
        service.addHandler([reply = *garbage](const FakeRequest &) { return reply; });
    }
    service.setObserver([](const FakeRequest &request) {
        std::printf("%s\n", qPrintable(request.line()));
        if (request.path == FakeHelpDesk::requestsPath()) {
            std::printf("ticket %s\n", FakeHelpDesk::summary(request).dump().c_str());
        }
        if (request.path == FakeHelpDesk::uploadsPath()) {
            std::printf("upload %s\n", FakeHelpDesk::uploadSummary(request).dump().c_str());
        }
        std::fflush(stdout);
    });
    std::printf("fake service on https://%s (settings: %s; user %s, password %s)\n",
                qPrintable(service.apiHost()), qPrintable(settings), FakeApiV1::kUsername,
                FakeApiV1::kPassword);
    std::fflush(stdout);
    return app.exec();
}
