#pragma once

#include "app/core/connectivity/ConnectionCheckerResult.h"
#include "app/core/connectivity/ConnectionCheckerStep.h"
#include "app/core/interfaces/SettingsTab.h"
#include "app/core/support/AppEnvironment.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

// The tabs the window holds, in their order: General, Account while someone is signed in,
// Connection, and Debug once the hidden switch was used.
std::vector<SettingsTab> settingsTabSet(bool signedIn, bool isDebug);

// --- connection check ---------------------------------------------------------------------

// Passed: the result lets the program reach the service (directly or by the fallback).
bool connectionCheckerResultPassed(ConnectionCheckerResult result);

// The explanation of a result; the empty text for success. `apiHost` fills the DNS text.
QString connectionCheckerResultToString(ConnectionCheckerResult result, const QString &apiHost);

// How a step's verdict shows once the step has its outcome.
struct CheckStepLook {
    QString verdict;  // "PASSED" or "FAILED"
    QColor colour;
    // The overall message below the steps; empty keeps what it showed.
    QString resultText;
    bool showFallbackButton = false;

    bool operator==(const CheckStepLook &) const = default;
};
CheckStepLook checkStepLook(ConnectionCheckerStep step, ConnectionCheckerResult result,
                            const QString &apiHost);

// The idle tab: the run button and the reset controls follow the fallback mode.
struct CheckIdleLook {
    bool runTestEnabled = true;
    bool resetControlsShown = false;

    bool operator==(const CheckIdleLook &) const = default;
};
CheckIdleLook checkIdleLook(bool fallbackMode);

// The API host named by the DNS explanation: that of the environment.
QString dnsFailureHost(AppEnvironment environment);

// --- debug tab ----------------------------------------------------------------------------

// The environment pop-up's items, in their order.
QStringList environmentMenuTitles();
// "DEV", "BETA" and "STAGING" name theirs; any other title means live.
AppEnvironment environmentForTitle(const QString &title);
