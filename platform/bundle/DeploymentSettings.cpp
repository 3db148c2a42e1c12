/*
 * Reads the deployment file over a copy of the built-in values and holds the process's current
 * settings. loadDefault() picks the path and loadFile() does the reading, checking the file, then
 * its JSON, then each key in turn. The first fault ends the load with an error and no settings, so
 * a half-applied file never reaches a caller. Loading does not change what shared() returns; that
 * takes a call to setShared().
 */
#include "platform/bundle/DeploymentSettings.h"

#include "platform/input/OutsideFile.h"
#include "platform/input/OutsideJson.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFileInfo>
#include <map>

namespace {

using Member = QString DeploymentSettings::*;

// Maps each accepted JSON key to the field it fills, and is also the list of keys allowed: a new
// field can't be set from a file until it has an entry here.
const std::map<std::string, Member> &members() {
    static const std::map<std::string, Member> table = {
        {"apiHostLive", &DeploymentSettings::apiHostLive},
        {"apiHostBeta", &DeploymentSettings::apiHostBeta},
        {"apiHostDev", &DeploymentSettings::apiHostDev},
        {"apiHostStaging", &DeploymentSettings::apiHostStaging},
        {"apiV2DevHost", &DeploymentSettings::apiV2DevHost},
        {"fallbackAddressLiveBeta", &DeploymentSettings::fallbackAddressLiveBeta},
        {"fallbackAddressDevStaging", &DeploymentSettings::fallbackAddressDevStaging},
        {"expectedApiAddresses", &DeploymentSettings::expectedApiAddresses},
        {"oauthConsumerKey", &DeploymentSettings::oauthConsumerKey},
        {"oauthConsumerSecret", &DeploymentSettings::oauthConsumerSecret},
        {"analyticsTokenDevStaging", &DeploymentSettings::analyticsTokenDevStaging},
        {"analyticsTokenBeta", &DeploymentSettings::analyticsTokenBeta},
        {"analyticsTokenLive", &DeploymentSettings::analyticsTokenLive},
        {"analyticsProxyUrl", &DeploymentSettings::analyticsProxyUrl},
        {"vpnServerDomain", &DeploymentSettings::vpnServerDomain},
        {"strongSwanViciSocket", &DeploymentSettings::strongSwanViciSocket},
        {"vpnServerCaFiles", &DeploymentSettings::vpnServerCaFiles},
        {"attributionBaseUrl", &DeploymentSettings::attributionBaseUrl},
        {"helpDeskHost", &DeploymentSettings::helpDeskHost},
        {"linkHost", &DeploymentSettings::linkHost},
        {"bannerHost", &DeploymentSettings::bannerHost},
        {"serviceWebDomains", &DeploymentSettings::serviceWebDomains},
        {"updateHost", &DeploymentSettings::updateHost},
        {"captivePortalProbeUrl", &DeploymentSettings::captivePortalProbeUrl},
        {"extraTrustedCaFile", &DeploymentSettings::extraTrustedCaFile},
    };
    return table;
}

// Holds the built-in values until setShared() is called.
DeploymentSettings &sharedSettings() {
    static DeploymentSettings settings;
    return settings;
}

DeploymentSettingsLoadResult failure(const QString &path, const QString &reason) {
    return {std::nullopt, QStringLiteral("deployment settings %1: %2").arg(path, reason)};
}

}  // namespace

DeploymentSettingsLoadResult DeploymentSettings::loadFile(const QString &path) {
    // Read at the start, before anything is shown: a FIFO or a device here must not hold it up.
    OutsideFile file = OutsideFile::read(path, maxFileSize);
    if (file.problem()) return failure(path, file.problemText());

    const OutsideJson::Parsed parsed = OutsideJson::parse(file.bytes());
    if (parsed.fault == OutsideJson::Fault::notJson) {
        return failure(path, QStringLiteral("not valid JSON"));
    }
    if (!parsed) return failure(path, parsed.faultText());
    const nlohmann::json &document = *parsed.document;
    if (!document.is_object()) return failure(path, QStringLiteral("not a JSON object"));

    // Starts with the built-in values, so a key the file leaves out keeps its own; an empty text
    // in the file does replace one.
    DeploymentSettings settings;
    for (const auto &[key, value] : document.items()) {
        const auto found = members().find(key);
        // Refused rather than skipped, so a misspelled key can't leave a built-in value in force
        // unnoticed.
        if (found == members().end()) {
            return failure(path,
                           QStringLiteral("unknown key \"%1\"").arg(QString::fromStdString(key)));
        }
        if (!value.is_string()) {
            return failure(
                path, QStringLiteral("key \"%1\" must be a text").arg(QString::fromStdString(key)));
        }
        QString text = QString::fromStdString(value.get<std::string>());
        // A relative path counts from the settings file's folder, not the working directory:
        // "ca.pem" in "/etc/demo/deployment.json" becomes "/etc/demo/ca.pem". The empty text stays
        // as it is, since it means no extra authority.
        if (found->second == &DeploymentSettings::extraTrustedCaFile && !text.isEmpty() &&
            QFileInfo(text).isRelative()) {
            text = QFileInfo(path).absoluteDir().filePath(text);
        }
        settings.*(found->second) = text;
    }
    return {settings, {}};
}

DeploymentSettingsLoadResult DeploymentSettings::loadDefault() {
    const QString named = qEnvironmentVariable("QUORLIN_DEPLOYMENT_SETTINGS");
    // A named file that is missing is an error from loadFile(); there is no falling back to the
    // next place.
    if (!named.isEmpty()) return loadFile(named);
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty()) config = qEnvironmentVariable("HOME") + "/.config";
    const QString path = config + "/Quorlin/deployment.json";
    if (QFileInfo::exists(path)) return loadFile(path);
    return {DeploymentSettings{}, {}};
}

const DeploymentSettings &DeploymentSettings::shared() {
    return sharedSettings();
}

void DeploymentSettings::setShared(const DeploymentSettings &settings) {
    // Assigns into the one object, so references handed out earlier by shared() show the new
    // values.
    sharedSettings() = settings;
}
