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
    DeploymentSettings::setShared(*loaded.settings);

    std::optional<HttpResponse> probe;
    HttpClient client;
    HttpRequest request;
    request.url = QUrl("https://" + service.apiHost() + "/hotspot-detect.html");
    client.send(request, [&](const HttpResponse &response) { probe = response; });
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
    ASSERT_TRUE(service.start());
    EXPECT_EQ(service.port(), port);
}
