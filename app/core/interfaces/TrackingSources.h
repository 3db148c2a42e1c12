#pragma once

// The values the screens and the application's delegate hand to the usage analytics. They
// live beside the analytics interface so that callers below the analytics name them too;
// their raw values are the analytics vocabulary's.

// Why a connection was started.
enum class ConnectionSource {
    autostart,
    mainConnectButton,
    forDownloading,
    allServers,
    hotspotProtection,
    forStreaming,
    errorScreen,
    hibernateScreen,
    favourities,
};

// What was chosen to connect to.
enum class ConnectionType {
    automatic,
    specificCountry,
    specificServer,
    specificService,
    dedicatedIP
};

// The element of the interface that was clicked.
enum class ObjectClickedSource {
    expandButton,
    chooseBestServerButton,
    advancedContextItem,
    contextItemFavorites,
    contextItemAllServers,
    contextItemDownloading,
    contextItemStreaming,
    contextItemConnectionFeatures,
    contextItemStartupRules,
    contextItemSmartRules,
    expandServerList,
    setFavoriteButton,
    contextItemReferFriend,
    myAccount,
    settings,
    search,
    removeFavoriteButton,
};

// The start-up switches of the feature events.
enum class TrackingFeature { autoAppLaunch, autoConnectOnStartup };
