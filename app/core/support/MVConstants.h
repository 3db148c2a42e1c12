#pragma once

#include "api/client/ApiUrl.h"
#include "api/model/FilterIds.h"
#include "app/core/interfaces/BannerZone.h"
#include "app/core/support/AppEnvironment.h"

#include <QString>
#include <QStringList>
#include <QTextCharFormat>

class QPalette;

// Whether the desktop draws its windows and menus light or dark.
enum class Appearance { light, dark };

// The appearance of a palette: dark when its windows are darker than their text.
Appearance appearanceOf(const QPalette &palette);

// The application's fixed values. Those that differ between builds or installations (hosts,
// credentials, tokens, addresses) come from the deployment settings, read at each call so
// that a test or the demo can point them elsewhere.
class MVConstants final {
public:
    MVConstants() = delete;

    static QString appNamePlaceholder() { return QStringLiteral("{appName}"); }
    static QString appName() { return QStringLiteral("Quorlin"); }
    static constexpr int partnersId = 2;
    static QString keychainTokenService() { return QStringLiteral("com.quorlin.osx.token"); }

    // The beta update feed.
    static QString updateFeedUrl();
    static QString consumerKey();
    static QString consumerSecret();
    static QString analyticsTokenBeta();
    // Used in the dev and the staging environment.
    static QString analyticsTokenDev();
    static QString analyticsTokenLive();
    static QString analyticsServerUrl();
    // Tickets are filed without an account credential: the program ships none.
    static QString helpDeskUrl();
    // The API host of each environment.
    static ApiUrl apiUrls();
    // The server-list filters the API facade is made with.
    static const FilterIds &filterIds();
    // The addresses under which the API host may be published: IPv6 first, then IPv4.
    static QStringList expectedApiAddresses();
    // The first IPv4 address of `expectedApiAddresses()`.
    static QString fallbackIpAddress();

    // The appearance the popover is shown in. The popover's own surfaces keep their colours,
    // but its menus and dialogs are the desktop's: so it is the desktop's appearance, read
    // from the application palette, which Qt replaces when the desktop's theme changes
    // (AppearanceObserver tells when).
    static Appearance appearance();

    static const QTextCharFormat &underlinedWhiteTextAttributes();
    static const QTextCharFormat &underlinedTextAttributes();

    // The banner page's zone identifier by zone and environment.
    struct BannerID {
        static int identifier(BannerZone zone, AppEnvironment environment);
    };
};
