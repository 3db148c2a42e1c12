#pragma once

#include "../DelegateLog.h"
#include "Lab.h"
#include "api/client/Keychain.h"
#include "platform/bundle/DeploymentSettings.h"
#include "platform/secretstore/LibsecretSecretStore.h"
#include "platform/vpn/StrongSwanVpnManager.h"
#include "support/TestHome.h"
#include "vpncore/MarrowvaneVpnCore.h"

#include <gtest/gtest.h>

// A fixture for facade tests against the lab: the deployment settings point at the lab
// (its VICI socket, its CA, its domain), the token item is in the real keyring, and every
// test gets a fresh strongSwan manager and facade.
class VpnCoreLab : public LabSuite {
protected:
    static inline const QString kService = QStringLiteral("com.quorlin.osx.token");

    void SetUp() override {
        LabSuite::SetUp();
        if (setUpFailedOrSkipped()) return;
        DeploymentSettings settings;
        settings.extraTrustedCaFile = s_lab->caFile();
        settings.strongSwanViciSocket = s_lab->viciSocket();
        DeploymentSettings::setShared(settings);
        SecretStore::setShared(&m_secrets);
        Keychain::setPassword(kService, Lab::defaultUser(), Lab::defaultSecret());
        StrongSwanVpnManager::Options options;
        options.watchSleep = false;
        // The kill switch checks its routes where charon runs, as the program does beside it.
        options.networkNamespace = s_lab->clientNamespace();
        adjust(options);
        m_system = std::make_unique<StrongSwanVpnManager>(options);
        SystemVpnManager::setShared(m_system.get());
        m_core =
            std::make_unique<MarrowvaneVpnCore>(MarrowvaneVpnCore::VpnProtocol::ikev2, kService);
        m_core->setTunnelPreferences({s_lab->domain()});
        m_core->setDelegate(&m_delegate);
        ASSERT_TRUE(waitUntil([&] { return m_delegate.initialized == 1; }));
    }
    void TearDown() override {
        if (m_core) {
            bool done = false;
            m_core->disconnect([&](std::optional<VpnError>) { done = true; });
            waitUntil([&] { return done && m_system->status() != SystemVpnStatus::disconnecting; });
        }
        m_core.reset();
        SystemVpnManager::setShared(nullptr);
        m_system.reset();
        Keychain::deleteItem(kService);
        SecretStore::setShared(nullptr);
        DeploymentSettings::setShared(DeploymentSettings());
    }

    // A suite's changes to the strongSwan manager's options.
    virtual void adjust(StrongSwanVpnManager::Options &) {}

    ServerInfo server(int responder) const {
        return {s_lab->responders().at(std::size_t(responder)).address,
                QStringLiteral("vpn%1.lab").arg(responder), QStringLiteral("Lab"),
                QStringLiteral("CH"), QStringLiteral("en")};
    }
    // Connects with the token item; the completion's call and error land in
    // m_completionRan and m_completionError.
    void connect(const ServerInfo &to) {
        const auto token = Keychain::getTokenData(kService);
        ASSERT_TRUE(token);
        auto result = std::make_shared<std::optional<VpnError>>();
        auto ran = std::make_shared<bool>(false);
        m_core->connect(to, token->username, token->passwordReference,
                        [result, ran](bool ok, std::optional<VpnError> error) {
                            EXPECT_FALSE(ok);
                            *ran = true;
                            *result = error;
                        });
        m_completionRan = ran;
        m_completionError = result;
    }
    // The program quits (leaving charon as it is) and starts again with a new manager and
    // facade; true once the facade reported what it found.
    bool restartProgram() {
        m_core.reset();
        SystemVpnManager::setShared(nullptr);
        m_system.reset();
        StrongSwanVpnManager::Options options;
        options.watchSleep = false;
        // The kill switch checks its routes where charon runs, as the program does beside it.
        options.networkNamespace = s_lab->clientNamespace();
        adjust(options);
        m_system = std::make_unique<StrongSwanVpnManager>(options);
        SystemVpnManager::setShared(m_system.get());
        m_delegate.initialized = 0;
        m_core =
            std::make_unique<MarrowvaneVpnCore>(MarrowvaneVpnCore::VpnProtocol::ikev2, kService);
        m_core->setTunnelPreferences({s_lab->domain()});
        m_core->setDelegate(&m_delegate);
        return waitUntil([&] { return m_delegate.initialized == 1; });
    }
    bool waitForStatus(VpnConnectionStatus status, int timeoutMs = 15000) {
        return waitUntil([&] { return m_delegate.last() == status; }, timeoutMs);
    }

    TestHome m_home;
    LibsecretSecretStore m_secrets;
    DelegateLog m_delegate;
    std::unique_ptr<StrongSwanVpnManager> m_system;
    std::unique_ptr<MarrowvaneVpnCore> m_core;
    std::shared_ptr<bool> m_completionRan;
    std::shared_ptr<std::optional<VpnError>> m_completionError;
};
