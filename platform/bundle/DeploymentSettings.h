#pragma once

#include <QString>
#include <optional>

struct DeploymentSettingsLoadResult;

// Where this installation talks to, and with which credentials of the build. One JSON file
// overrides any of the built-in values; tests and the demo point it at the fake service:
//   1. the file named by the environment variable QUORLIN_DEPLOYMENT_SETTINGS, else
//   2. "$XDG_CONFIG_HOME/Quorlin/deployment.json" when it exists, else
//   3. the built-in values alone.
struct DeploymentSettings {
    // API hosts, one per environment; a host may carry a port ("localhost:8443").
    QString apiHostLive = "api.marrowvane.com";
    QString apiHostBeta = "api-beta.marrowvane.com";
    QString apiHostDev = "api-dev.marrowvane.com";
    QString apiHostStaging = "api-staging.marrowvane.com";
    QString apiV2DevHost = "api-v2-dev.marrowvane.com";
    // Fixed addresses used when the API host can't be resolved or reached.
    QString fallbackAddressLiveBeta = "185.94.48.10";
    QString fallbackAddressDevStaging = "185.94.48.20";
    // The addresses the live API host may resolve to, comma-separated, IPv6 first; the
    // connectivity check flags any other answer of the name service.
    QString expectedApiAddresses = "2a0b:4d80:30::10,2a0b:4d80:30::11,185.94.48.10,185.94.48.11";

    QString oauthConsumerKey = "Qv7Rk2Lm9Xw4Tz8Bn3Hd6Jf1Pc5Ys0Ga2Ue7";
    QString oauthConsumerSecret = "Mf4Wq8Zt1Kc6Rb3Nx9Lv2Hy7Dj5Sp0Ea4Gu8";

    QString analyticsTokenDevStaging = "3f2b8c1d9e4a7b6c5d0e1f2a3b4c5d6e";
    QString analyticsTokenBeta = "8a1c3e5f7b9d2f4a6c8e0b1d3f5a7c9e";
    QString analyticsTokenLive = "c4e6a8b0d2f4e6a8c0b2d4f6a8e0c2b4";
    QString analyticsProxyUrl = "https://analytics.marrowvane.com/track";

    // IKEv2 servers present certificates for "*." + this domain.
    QString vpnServerDomain = "marrowvane.net";
    // The control socket (VICI) of the strongSwan charon that runs the tunnel.
    QString strongSwanViciSocket = "/var/run/charon.vici";
    // PEM files of the CAs that may sign the VPN servers' certificates, comma-separated; charon
    // gets only these (and the extra CA below). Empty: the system's CA store.
    QString vpnServerCaFiles;

    QString attributionBaseUrl = "https://attribution.marrowvane.com";
    QString helpDeskHost = "support.marrowvane.com";
    QString linkHost = "api.marrowvane.com";
    QString bannerHost = "content.marrowvane.com";
    // The service's web domains, comma-separated: a sign-in token goes only to https pages on
    // one of them or below.
    QString serviceWebDomains = "marrowvane.com";
    QString updateHost = "updates.marrowvane.com";
    // The plain-HTTP captive-portal probe page that the connectivity checker always tries
    // last; a free network answers it with exactly "<HTML><HEAD><TITLE>Success</TITLE>
    // </HEAD><BODY>Success</BODY></HTML>" (without the line break).
    QString captivePortalProbeUrl = "http://captive.apple.com/hotspot-detect.html";

    // A PEM file of one more certificate authority to trust, besides the system's; empty
    // for none. Used by tests and the demo for the fake service and the lab's VPN servers.
    QString extraTrustedCaFile;

    // A few kilobytes in practice; anything far larger is a wrong path or a hostile file.
    static constexpr qint64 maxFileSize = 1024 * 1024;

    // Built-in values overlaid with the file's; a missing file is an error, and so is one
    // larger than maxFileSize or anything but a regular file.
    static DeploymentSettingsLoadResult loadFile(const QString &path);
    // Resolves the file as described above.
    static DeploymentSettingsLoadResult loadDefault();
    // The settings of this process: set by the program at start, by tests as they need.
    static const DeploymentSettings &shared();
    static void setShared(const DeploymentSettings &settings);
};

struct DeploymentSettingsLoadResult {
    std::optional<DeploymentSettings> settings;
    QString error;  // names the file and, where one is at fault, the key
};
