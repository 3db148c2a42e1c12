// The main screen's location chooser and the notice screens' texts and order, without a
// display: which items the menu holds and which one it selects, what a connect is reported
// as, and which screen follows which state.

#include "app/tracking/UsageAnalytics.h"
#include "app/ui/controls/LocationChooser.h"
#include "app/ui/popover/NoticeTexts.h"
#include "app/ui/popover/ScreenChoice.h"

#include <gtest/gtest.h>
#include <QStringList>

namespace {

// One line per menu entry: "loc Name [image]", "sec Title", "---", "add [image]"; the
// selected entry ends in " *".
QStringList describe(const LocationMenu &menu) {
    // Gives the table below a plain text form to compare. Both the order of the entries and the
    // selection show up in the resulting list, so a single comparison covers the structure of the
    // menu.
    QStringList lines;
    for (std::size_t i = 0; i < menu.entries.size(); ++i) {
        const LocationMenuEntry &entry = menu.entries[i];
        QString line;
        switch (entry.kind) {
            case LocationMenuEntry::Kind::location:
                // An entry without an image still prints its brackets, as in "loc Mystery []", so
                // a missing image is told apart from a wrong one.
                line = "loc " + entry.title + " [" + entry.imageName + "]";
                break;
            case LocationMenuEntry::Kind::section:
                // The expected lists hold no " enabled", so a section title that became selectable
                // would fail the comparison.
                line = "sec " + entry.title + (entry.enabled ? " enabled" : "");
                break;
            case LocationMenuEntry::Kind::separator:
                line = "---";
                break;
            case LocationMenuEntry::Kind::addFavorite:
                // The title of the add entry is left out here, so these cases check its image but
                // not its wording.
                line = "add [" + entry.imageName + "]";
                break;
        }
        // The selection is an index into all entries, separators and section titles included. With
        // Germany and Netflix as favourites and Netflix chosen, the mark lands on index 5. An
        // index outside the list would mark no line.
        if (int(i) == menu.selected) line += " *";
        lines << line;
    }
    return lines;
}

const UILocation germany{.kind = LocationType::country,
                         .name = "Germany",
                         .iconName = "DE",
                         .countryCode = "DE",
                         .category = LocationCategory::general};
// Has no icon name on purpose: as a favourite it still shows "DE_menu", which shows that a
// favourite's image comes from the country code.
const UILocation frankfurt{.id = 9001,
                           .kind = LocationType::server,
                           .name = "de-lab-01",
                           .ip = "10.77.0.1",
                           .countryCode = "DE",
                           .category = LocationCategory::general};
// Used both as a favourite, where the country code gives "NL_menu", and as a current choice that
// is no favourite, where the missing icon name leaves the image empty.
const UILocation netherlandsDownloads{.kind = LocationType::country,
                                      .name = "Netherlands",
                                      .countryCode = "NL",
                                      .category = LocationCategory::downloading};
// The menu shows the service name for this one: the expected title is "Netflix", not "United
// States".
const UILocation usNetflix{.kind = LocationType::country,
                           .name = "United States",
                           .serviceName = "Netflix",
                           .serviceId = 12,
                           .countryCode = "US",
                           .category = LocationCategory::streaming};
// Its category has no section in the menu, so even as a favourite it appears only when it is the
// current choice.
const UILocation privateIp{.kind = LocationType::server,
                           .name = "My IP",
                           .iconName = "AB",
                           .ip = "192.0.2.44",
                           .countryCode = "AB",
                           .category = LocationCategory::privateIp};
// With neither a country code nor an icon name the image must be empty, not a bare "_menu". The
// entry itself still belongs in the general section.
const UILocation noCode{.kind = LocationType::server,
                        .name = "Mystery",
                        .ip = "192.0.2.9",
                        .category = LocationCategory::general};
// Has a country code but no category set, so it is the category that keeps it out of the menu, as
// the Mystery entry shows that a missing code does not.
const UILocation uncategorised{
    .kind = LocationType::country, .name = "Nowhere", .countryCode = "FR"};

// Builds the menu for each pair of choice and favourites and compares the whole list. A choice
// found among the favourites in a section is selected there; another one gets its own entry at
// index 1, right after the best location.
TEST(LocationChooser, MenuItemsAndSelection) {
    // Streaming comes first here while the expected menu lists general, downloading, then
    // streaming: the order of sections is fixed. Within a section the given order holds, so
    // de-lab-01 precedes Germany and Mystery.
    const std::vector<UILocation> all{usNetflix, frankfurt, netherlandsDownloads, germany,
                                      privateIp, noCode,    uncategorised};
    UILocation bestInGerman = bestLocation();
    bestInGerman.name = "Bester Standort";
    // A different server in the same country as the favourite Germany, so it must not be taken for
    // that favourite. The icon name is set because an added current choice takes its image from
    // there: "DE" becomes "DE_menu".
    UILocation pickedInList = frankfurt;
    pickedInList.id = 9002;
    pickedInList.name = "de-lab-02";
    pickedInList.ip = "10.77.0.2";
    pickedInList.iconName = "DE";

    struct Case {
        const char *what;
        std::optional<UILocation> selected;
        std::vector<UILocation> favorites;
        MenuAppearance appearance;
        QStringList expected;
    };
    const Case cases[] = {
        {"nothing chosen, no favourites",
         std::nullopt,
         {},
         MenuAppearance::dark,
         {"loc Best location [ic_smartlocation_menu] *", "---", "add [ic_add_location_white]"}},
        {"a light menu gets the dark add glyph",
         std::nullopt,
         {},
         MenuAppearance::light,
         {"loc Best location [ic_smartlocation_menu] *", "---", "add [ic_add_location]"}},
        {"every category in its section, in stored order; others left out",
         bestLocation(),
         all,
         MenuAppearance::dark,
         {"loc Best location [ic_smartlocation_menu] *", "---", "sec Favorites",
          "loc de-lab-01 [DE_menu]", "loc Germany [DE_menu]", "loc Mystery []", "sec Downloading",
          "loc Netherlands [NL_menu]", "sec Streaming", "loc Netflix [US_menu]", "---",
          "add [ic_add_location_white]"}},
        {"a streaming favourite chosen: its own item, nothing added",
         usNetflix,
         {germany, usNetflix},
         MenuAppearance::dark,
         {"loc Best location [ic_smartlocation_menu]", "---", "sec Favorites",
          "loc Germany [DE_menu]", "sec Streaming", "loc Netflix [US_menu] *", "---",
          "add [ic_add_location_white]"}},
        {"a private-IP favourite chosen is shown as the current choice",
         privateIp,
         {germany, privateIp},
         MenuAppearance::dark,
         {"loc Best location [ic_smartlocation_menu]", "loc My IP [AB_menu] *", "---",
          "sec Favorites", "loc Germany [DE_menu]", "---", "add [ic_add_location_white]"}},
        {"a server picked in the lists comes right after the best location",
         pickedInList,
         {germany},
         MenuAppearance::dark,
         {"loc Best location [ic_smartlocation_menu]", "loc de-lab-02 [DE_menu] *", "---",
          "sec Favorites", "loc Germany [DE_menu]", "---", "add [ic_add_location_white]"}},
        {"the current choice without an icon name gets no image",
         netherlandsDownloads,
         {},
         MenuAppearance::dark,
         {"loc Best location [ic_smartlocation_menu]", "loc Netherlands [] *", "---",
          "add [ic_add_location_white]"}},
        {"the best location stored in another language is still the best location",
         bestInGerman,
         {germany},
         MenuAppearance::dark,
         {"loc Best location [ic_smartlocation_menu] *", "---", "sec Favorites",
          "loc Germany [DE_menu]", "---", "add [ic_add_location_white]"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const LocationMenu menu = locationMenu(c.selected, c.favorites, c.appearance);
        EXPECT_EQ(describe(menu), c.expected);
        // at() throws for an index past the end, and a negative selection turns into a huge
        // unsigned value and throws as well, so a menu without a valid selection cannot pass.
        const LocationMenuEntry &selected = menu.entries.at(std::size_t(menu.selected));
        // Must hold before the location is dereferenced on the next line. A failure here leaves
        // the whole test, so later cases do not run.
        ASSERT_TRUE(selected.location.has_value());
        // The menu reports its choice apart from the selected index, and the two must agree. With
        // nothing chosen, both stand for the best location.
        EXPECT_TRUE(sameChoice(*selected.location, menu.choice));
        for (const LocationMenuEntry &entry : menu.entries) {
            // Works in both directions: a location entry must carry a location, and separators,
            // section titles and the add entry must carry none.
            EXPECT_EQ(entry.location.has_value(), entry.kind == LocationMenuEntry::Kind::location);
        }
    }
}

// The name plays no part in recognising the best location, so a choice stored under another
// language still matches. Other locations must differ from it whichever side of the comparison
// they are on.
TEST(LocationChooser, TheBestLocationIsKnownByKindAndCategory) {
    UILocation renamed = bestLocation();
    renamed.name = "Meilleur emplacement";
    EXPECT_TRUE(isBestLocation(renamed));
    EXPECT_TRUE(sameChoice(renamed, bestLocation()));
    // The smart category counts as the best location too, although bestLocation() itself uses the
    // general one. No name is set, so the match cannot rest on it.
    UILocation oldSmart{.kind = LocationType::smart, .category = LocationCategory::smart};
    EXPECT_TRUE(isBestLocation(oldSmart));
    EXPECT_FALSE(isBestLocation(germany));
    EXPECT_FALSE(sameChoice(bestLocation(), germany));
    EXPECT_FALSE(sameChoice(germany, bestLocation()));
    EXPECT_TRUE(sameChoice(germany, germany));
    EXPECT_EQ(bestLocation().iconName, "ic_smartlocation");
    EXPECT_EQ(bestLocation().category, LocationCategory::general);
}

// The category can outweigh the kind: Netflix is a country by kind but reports a service, and the
// private IP is a server by kind but reports a dedicated IP. For general and downloading locations
// the kind decides between server and country.
TEST(LocationChooser, ConnectionTypeReportedForTheChosenLocation) {
    using Type = UsageAnalytics::ConnectionType;
    struct Case {
        const char *what;
        UILocation location;
        Type expected;
    };
    const Case cases[] = {
        {"best location", bestLocation(), Type::automatic},
        {"a server", frankfurt, Type::specificServer},
        {"a country", germany, Type::specificCountry},
        {"downloading", netherlandsDownloads, Type::specificCountry},
        {"streaming", usNetflix, Type::specificService},
        {"private IP", privateIp, Type::dedicatedIP},
        {"no category", uncategorised, Type::automatic},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(UsageAnalytics::connectionType(c.location), c.expected) << c.what;
    }
}

TEST(NoticeScreens, WhichNoticeFollowsWhichState) {
    using S = VpnConnectionStatus;
    struct Case {
        const char *what;
        ContainerState state;
        ContainerScreen expected;
    };
    // Fields not named in a row keep the defaults of ContainerState. Rows with several flags set
    // fix the precedence: profile before keyring, keyring before activity, missing network before
    // the blocked connection. The last rows show that reconnecting leads to the blocked screen
    // until the status is connected, and that connecting alone does not.
    const Case cases[] = {
        {"the profile first, even when the keyring item waits too",
         {.showVpnProfileInstallView = true, .showKeychainAccessView = true, .hasUser = true},
         ContainerScreen::installVpnProfile},
        {"the keyring item once the profile is in",
         {.showKeychainAccessView = true, .hasUser = true},
         ContainerScreen::allowKeychainAccess},
        {"the keyring item before the busy screen",
         {.showKeychainAccessView = true, .inActivity = true},
         ContainerScreen::allowKeychainAccess},
        {"no network before the blocked connection",
         {.hasConnectionIssue = true, .isAutoReconnecting = true, .vpnStatus = S::connecting},
         ContainerScreen::connectionIssue},
        {"reconnecting on demand, not connected: blocked",
         {.isAutoReconnecting = true,
          .isBlockingTraffic = true,
          .vpnStatus = S::reasserting,
          .hasUser = true},
         ContainerScreen::killswitch},
        {"reconnecting on demand, disconnected: blocked",
         {.isAutoReconnecting = true,
          .isBlockingTraffic = true,
          .vpnStatus = S::disconnected,
          .hasUser = true},
         ContainerScreen::killswitch},
        {"reconnected: the main screen again",
         {.isAutoReconnecting = true, .vpnStatus = S::connected, .hasUser = true},
         ContainerScreen::main},
        {"an ordinary connect keeps the main screen",
         {.vpnStatus = S::connecting, .hasUser = true},
         ContainerScreen::main},
    };
    for (const Case &c : cases) {
        // Compares the screens by name, so two screens that shared a name would count as equal
        // here.
        EXPECT_EQ(screenName(containerScreen(c.state)), screenName(c.expected)) << c.what;
    }
}

TEST(NoticeScreens, BlockedExplanationWithAndWithoutTheError) {
    const QString text = NoticeTexts::killswitchDescriptionText();
    // The checks below depend on the mark being in the text: without it, finding no "{error}"
    // after the call would prove nothing.
    ASSERT_TRUE(text.endsWith("\n\n{error}"));
    const QString without = NoticeTexts::killswitchDescription(text, std::nullopt);
    // Without an error the mark becomes empty text, but the blank line before it stays, hence the
    // two trailing newlines.
    EXPECT_TRUE(without.endsWith("reconnect.\n\n"));
    EXPECT_FALSE(without.contains("{error}"));
    const QString with =
        NoticeTexts::killswitchDescription(text, QStringLiteral("IKE authentication failed"));
    // The "Error:" prefix comes from the replacement and not from the text, and no space follows
    // it. That is why it is missing when there is no error.
    EXPECT_TRUE(with.endsWith("reconnect.\n\nError:IKE authentication failed"));
    // Every mark is filled, not only the first.
    EXPECT_EQ(NoticeTexts::killswitchDescription("{error} / {error}", QStringLiteral("x")),
              "Error:x / Error:x");
}

TEST(NoticeScreens, ExplanationsNameTheApplicationAndStressTheirPhrase) {
    struct Case {
        const char *what;
        QString message;
        QString phrase;
    };
    const Case cases[] = {
        {"profile", NoticeTexts::installProfileMessage(), NoticeTexts::installProfileBoldPhrase()},
        {"keyring", NoticeTexts::keychainMessage(false), NoticeTexts::keychainBoldPhrase(false)},
        {"locked keyring", NoticeTexts::keychainMessage(true),
         NoticeTexts::keychainBoldPhrase(true)},
        {"no network", NoticeTexts::connectionIssueDescription(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // "%@" is the Cocoa format mark for an object; one left in the message would mean that the
        // application name was not filled in.
        EXPECT_FALSE(c.message.contains("%@"));
        EXPECT_TRUE(c.message.contains("Quorlin"));
        // An empty phrase means that the message has nothing to stress, as with the missing
        // network.
        if (!c.phrase.isEmpty()) {
            const QString rich = NoticeTexts::withBoldPhrase(c.message, c.phrase);
            EXPECT_EQ(rich.count("<b>"), 1);
            // The message is escaped for HTML, so the phrase has to be escaped before searching: a
            // double quote in it would appear as &quot; in the result.
            EXPECT_TRUE(rich.contains("<b>" + c.phrase.toHtmlEscaped() + "</b>"));
        }
    }
    // The Linux desktop asks for no "Allow" and knows no "neagent".
    for (const QString &message :
         {NoticeTexts::installProfileMessage(), NoticeTexts::keychainMessage(false),
          NoticeTexts::keychainMessage(true)}) {
        // The quotes are part of the searched text, so this does not catch a quoted "Always
        // Allow", which the third check looks for.
        EXPECT_FALSE(message.contains("\"Allow\""));
        EXPECT_FALSE(message.contains("neagent"));
        EXPECT_FALSE(message.contains("Always Allow"));
    }
    EXPECT_TRUE(NoticeTexts::keychainMessage(true).contains("keyring manager"));
    // As in the macOS wording, "We" and "to make" hold no-break spaces.
    const QString keyring = NoticeTexts::keychainMessage(false);
    // The match is exact: an ordinary space in either place would fail, though it looks the same
    // on screen.
    EXPECT_TRUE(keyring.startsWith(QStringLiteral("We\u00a0securely")));
    EXPECT_TRUE(keyring.contains(QStringLiteral("to\u00a0make VPN connections")));
}

TEST(NoticeScreens, BoldPhraseOnlyAtItsFirstOccurrenceAndTextEscaped) {
    // Shows the three steps in one string: the literal <b> is escaped, the first x is made bold
    // while the second stays plain, and the newline becomes <br>.
    EXPECT_EQ(NoticeTexts::withBoldPhrase("a <b> x x\nend", "x"), "a &lt;b&gt; <b>x</b> x<br>end");
    // A phrase that does not occur leaves the text without any bold mark instead of failing.
    EXPECT_EQ(NoticeTexts::withBoldPhrase("no phrase here", "missing"), "no phrase here");
}

}  // namespace
