/*
 * Gives each test a client wired to its own fake service and in-memory secret store, and undoes
 * the process-wide settings afterwards. SetUp starts the service first, installs the shared
 * settings and store, and then builds the client from the service's keys and host. Tests queue
 * replies or tokens on the service, call the client, and spin the event loop with wait() until a
 * callback has set a local variable. TearDown resets every shared object that SetUp or a test may
 * have replaced, because those outlive the fixture.
 */
#pragma once

#include <gtest/gtest.h>

#include "FakeService.h"
#include "api/client/Keychain.h"
#include "api/client/v1/ApiCallV1.h"
#include "api/client/v1/ApiVersion1.h"
#include "platform/bundle/AppLocale.h"
#include "platform/bundle/Bundle.h"
#include "platform/bundle/DeploymentSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/http/Reachability.h"
#include "platform/runtime/Scheduler.h"
#include "platform/secretstore/InMemorySecretStore.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <optional>

// A version-1 client pointed at a fresh fake service over TLS, with the keychain in memory.
class ApiTestFixture : public ::testing::Test {
protected:
    static constexpr const char *kTokenService = "com.quorlin.osx.token";
    // The same identifier in two spellings: QUuid's own form with braces, and the bare form
    // without them.
    static constexpr const char *kUuid = "{6F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}";
    static constexpr const char *kMachineId = "6F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";

    void SetUp() override {
        AppLocale::setIdentifier(QString());
        // A fatal failure here skips the test body, while TearDown still runs. The steps below ask
        // the service for its settings and host, so they come after the start.
        ASSERT_TRUE(service.start());
        DeploymentSettings::setShared(service.deploymentSettings());
        SecretStore::setShared(&store);
        api = std::make_shared<ApiVersion1>(service.v1().consumerKey, service.v1().consumerSecret,
                                            2, QUuid(QString(kUuid)), kTokenService,
                                            ApiEnvironment::live, apiUrl());
    }

    void TearDown() override {
        // The store is a member and dies with the fixture, and tests install schedulers and
        // reachability objects that live on their stack. The shared pointers must not carry any of
        // them into the next test.
        SecretStore::setShared(nullptr);
        Scheduler::setShared(nullptr);
        Reachability::setShared(nullptr);
        UserDefaults::standard().removeObject("cid");
        DeploymentSettings::setShared(DeploymentSettings{});
        AppLocale::setIdentifier(QString());
    }

    ApiUrl apiUrl() const {
        return ApiUrl(service.apiHost(), service.apiHost(), service.apiHost(), service.apiHost());
    }

    // The default parameters in query form for the C locale.
    static QByteArray defaults() {
        return "language=en&os=mac&partnersId=2&region=US&version=" + version();
    }
    // The program's dotted version, as the "version" parameter carries it.
    static QByteArray version() { return Bundle::version().toUtf8(); }

    // Waits until `done` holds, spinning the event loop.
    static void wait(const std::function<bool()> &done) { ASSERT_TRUE(waitUntil(done, 15000)); }

    // Signs in as the fake service's account, with a known token.
    void signIn(const QString &token = "tok-1", const QString &secret = "sec-1") {
        service.v1().nextTokens.push_back({token, secret});
        std::optional<std::optional<ApiError>> done;
        api->login(FakeApiV1::kUsername, FakeApiV1::kPassword, false, false,
                   [&](std::optional<ApiError> error) { done = error; });
        wait([&] { return done.has_value(); });
        ASSERT_FALSE(done->has_value()) << done->value().description().toStdString();
        // Drops the log-in's own traffic, so that tests counting requests see just what they cause
        // themselves.
        service.clearRequests();
    }

    std::optional<GenericPasswordItem> tokenItem() const {
        for (const auto &item : store.items()) {
            // The first item under the token's service name counts. Each test begins with an empty
            // store, so no item from an earlier test can be found.
            if (item.service == kTokenService) return item;
        }
        return std::nullopt;
    }

    FakeService service;
    InMemorySecretStore store;
    // Declared last and therefore released first, while the service and the store still exist.
    std::shared_ptr<ApiVersion1> api;
};
