/*
 * Exercises the fake service over its real HTTPS port with the client's own HttpClient, and checks
 * its settings file, its restart and its status answer. The deployment settings are shared by the
 * whole process, so a test that points them at its service puts the defaults back afterwards.
 */
#include <gtest/gtest.h>

#include "FakeService.h"
#include "platform/http/HttpClient.h"
#include "support/TestHome.h"

#include <optional>

TEST(FakeService, WrittenSettingsPointTheClientAtTheService) {
    TestHome home;
    FakeService service;
    ASSERT_TRUE(service.start());
    const QString path = home.path() + "/deployment.json";
    ASSERT_TRUE(service.writeDeploymentSettings(path));

    const auto loaded = DeploymentSettings::loadFile(path);
    ASSERT_TRUE(loaded.settings) << loaded.error.toStdString();
    EXPECT_EQ(loaded.settings->apiHostLive, service.apiHost());
    EXPECT_EQ(loaded.settings->fallbackAddressLiveBeta, service.fallbackAddress());
    EXPECT_EQ(loaded.settings->extraTrustedCaFile, service.pki().caFile);
    // Must precede the request: these settings name the test authority, without which the
    // service's certificate isn't trusted.
    DeploymentSettings::setShared(*loaded.settings);

    std::optional<HttpResponse> probe;
    HttpClient client;
    HttpRequest request;
    request.url = QUrl("https://" + service.apiHost() + "/hotspot-detect.html");
    client.send(request, [&](const HttpResponse &response) { probe = response; });
    // The service answers on this thread's event loop, so the test has to wait with events
    // running; a plain blocking wait would never see a reply.
    ASSERT_TRUE(waitUntil([&] { return probe.has_value(); }));
    EXPECT_EQ(probe->status, 200);
    EXPECT_TRUE(probe->body.contains("Success"));
    DeploymentSettings::setShared(DeploymentSettings{});
}

TEST(FakeService, RestartsOnItsPortAndRefusesWhileStopped) {
    FakeService service;
    ASSERT_TRUE(service.start());
    const quint16 port = service.port();
    service.stop();
    EXPECT_FALSE(service.isListening());
    // Without an argument the port is 0, which for a stopped service means its former port, so
    // settings handed out earlier stay valid.
    ASSERT_TRUE(service.start());
    EXPECT_EQ(service.port(), port);
}

// The connection check asks the status with the API host's name and no credentials; only an
// answer holding "realip" lets its API step pass.
TEST(FakeService, TheStatusAnswersAnUnsignedRequestWithTheCallersAddress) {
    FakeService service;
    ASSERT_TRUE(service.start());
    DeploymentSettings::setShared(service.deploymentSettings());

    std::optional<HttpResponse> answer;
    HttpClient client;
    HttpRequest request;
    request.url = QUrl("https://" + service.apiHost() + "/mv/status");
    request.headers.insert("HOST", service.apiHost());
    client.send(request, [&](const HttpResponse &response) { answer = response; });
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    // Reset before the checks, because a failing ASSERT returns at once and would leave later
    // tests pointed at a service that is gone.
    DeploymentSettings::setShared(DeploymentSettings{});
    EXPECT_EQ(answer->status, 200) << answer->body.toStdString();
    // Parsing without exceptions turns a malformed body into a discarded value, so the next check
    // fails and prints the body. That check also protects value(), which throws on anything but an
    // object.
    const auto status = nlohmann::json::parse(answer->body.toStdString(), nullptr, false);
    ASSERT_TRUE(status.is_object()) << answer->body.toStdString();
    EXPECT_FALSE(status.value("realip", std::string()).empty()) << status.dump();
}
