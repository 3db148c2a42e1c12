/*
 * Checks how a locale name is brought to one form, where the locale in use comes from, and how
 * region names and translated texts are looked up for it. The chosen locale and the string tables
 * are set through static calls and outlast a single test, so the fixture clears both after each
 * one. A typical test walks a table of cases and compares the answers as std::string, which gives
 * readable failure messages. Environment variables are changed through a scope object that
 * restores them.
 */
#include <gtest/gtest.h>

#include "platform/bundle/AppLocale.h"

#include <QByteArray>
#include <optional>

namespace {

class AppLocaleTest : public ::testing::Test {
protected:
    void TearDown() override {
        // std::nullopt hands the choice back to the environment. An empty string would not do,
        // since it counts as a chosen locale without codes.
        AppLocale::setIdentifier(std::nullopt);
        AppLocale::removeStringTables();
    }
};

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment final {
public:
    // A null value removes the variable, which is a different case from setting it to an empty
    // text. The name is kept as a bare pointer, so it must outlive this object; string literals
    // do.
    void set(const char *name, const char *value) {
        // qgetenv answers an empty array both for an unset and for an empty variable, so whether
        // it was set has to be saved separately.
        m_saved.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
        if (value) {
            qputenv(name, value);
        } else {
            qunsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        // Undone in reverse, so that a name set twice ends with its first value: with LANG at "a",
        // setting "b" and then "c" saves "a" and "b", and the way back writes "b" and then "a".
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->wasSet) {
                qputenv(it->name, it->value);
            } else {
                qunsetenv(it->name);
            }
        }
    }

private:
    struct Saved {
        const char *name;
        bool wasSet;
        QByteArray value;
    };
    std::vector<Saved> m_saved;
};

// "(none)" keeps an absent value apart from one that is present but empty.
std::string text(const std::optional<QString> &value) {
    return value ? value->toStdString() : "(none)";
}

}  // namespace

TEST_F(AppLocaleTest, LocaleNamesAreBroughtToOneForm) {
    struct Case {
        const char *name;
        const char *expected;
    };
    // Codeset and modifier are cut off, hyphens become underscores and the letter case is
    // corrected: "EN_us" gives "en_US". Names without a language, and names with characters that
    // do not belong in one, give an empty identifier rather than a shortened one: "de_DE;x=1" does
    // not become "de_DE".
    const Case cases[] = {
        {"de_DE.UTF-8", "de_DE"},
        {"de_DE@euro", "de_DE"},
        {"de_DE.ISO-8859-15@euro", "de_DE"},
        {"en", "en"},
        {"pt-BR", "pt_BR"},
        {"zh_Hant_TW", "zh_Hant_TW"},
        {"es_419", "es_419"},
        {"EN_us", "en_US"},
        {"C", ""},
        {"C.UTF-8", ""},
        {"POSIX", ""},
        {"", ""},
        {"_DE", ""},
        {"de_DE;x=1", ""},
        {"../../etc", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AppLocale::canonicalIdentifier(c.name).toStdString(), c.expected) << c.name;
    }
}

TEST_F(AppLocaleTest, EnvironmentIsReadAsTheMessagesCategorySeesIt) {
    struct Case {
        const char *lcAll;
        const char *lcMessages;
        const char *lang;
        const char *expected;
    };
    // LC_ALL goes before LC_MESSAGES, and that before LANG. The third row shows that an empty
    // variable counts as unset: two empty ones let "it_IT.UTF-8" through.
    const Case cases[] = {
        {"fr_FR.UTF-8", "de_DE.UTF-8", "it_IT.UTF-8", "fr_FR"},
        {nullptr, "de_DE.UTF-8", "it_IT.UTF-8", "de_DE"},
        {"", "", "it_IT.UTF-8", "it_IT"},
        {nullptr, nullptr, "C.UTF-8", ""},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const Case &c : cases) {
        // Created anew for each row, so the old values are back before the next row saves them.
        ScopedEnvironment environment;
        environment.set("LC_ALL", c.lcAll);
        environment.set("LC_MESSAGES", c.lcMessages);
        environment.set("LANG", c.lang);
        EXPECT_EQ(AppLocale::identifierFromEnvironment().toStdString(), c.expected);
    }
}

TEST_F(AppLocaleTest, CodesAreThoseTheLocaleNames) {
    struct Case {
        const char *identifier;
        std::optional<QString> language;
        std::optional<QString> region;
    };
    // The script is passed over when the region is looked for: "zh_Hant_TW" gives "zh" and "TW",
    // not "Hant".
    const Case cases[] = {
        {"de_DE", "de", "DE"},
        {"en", "en", std::nullopt},
        {"es_419", "es", "419"},
        {"zh_Hant_TW", "zh", "TW"},
        {"C", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        AppLocale::setIdentifier(QString(c.identifier));
        EXPECT_EQ(text(AppLocale::languageCode()), text(c.language)) << c.identifier;
        EXPECT_EQ(text(AppLocale::regionCode()), text(c.region)) << c.identifier;
    }
}

TEST_F(AppLocaleTest, ChosenLocaleWinsOverTheEnvironmentUntilCleared) {
    // Read first and compared at the end, so the test holds whatever locale the machine runs with.
    const QString fromEnvironment = AppLocale::identifier();
    AppLocale::setIdentifier(QStringLiteral("de_AT.UTF-8"));
    EXPECT_EQ(AppLocale::identifier().toStdString(), "de_AT");
    AppLocale::setIdentifier(std::nullopt);
    EXPECT_EQ(AppLocale::identifier(), fromEnvironment);
}

TEST_F(AppLocaleTest, RegionNamesComeInTheLocalesLanguageOrNotAtAll) {
    struct Case {
        const char *locale;
        const char *code;
        const char *expected;
    };
    // Codes are accepted in either case and as three digits, and an empty locale falls back to
    // English names. An unknown code gives an empty text instead of the code itself, and so does
    // input that is more than a region, such as "de_AT".
    const Case cases[] = {
        {"en_US", "DE", "Germany"},
        {"en_US", "de", "Germany"},
        {"en_US", "GB", "United Kingdom"},
        {"en_US", "150", "Europe"},
        {"de_DE", "DE", "Deutschland"},
        {"de_DE", "GB", "Vereinigtes Königreich"},
        {"fr", "AT", "Autriche"},
        {"", "DE", "Germany"},
        {"en_US", "AB", ""},
        {"en_US", "QQ", ""},
        {"en_US", "123", ""},
        {"en_US", "", ""},
        {"en_US", "D", ""},
        {"en_US", "DE@calendar=x", ""},
        {"en_US", "de_AT", ""},
        {"en_US", "Deutschland", ""},
    };
    for (const Case &c : cases) {
        AppLocale::setIdentifier(QString(c.locale));
        EXPECT_EQ(AppLocale::displayNameForRegion(c.code).toStdString(), c.expected)
            << c.locale << " " << c.code;
    }
}

TEST_F(AppLocaleTest, TextsComeFromTheLanguagesTableOrTheEnglishDefault) {
    // The two tables overlap in one key only. For "de_AT" the streaming text comes from its own
    // table, while the private IP text is missing there and is taken from "de".
    AppLocale::setStringTable("de", {{"LocationItemPrivateIP", "Private IP-Adresse"},
                                     {"LocationItemStreaming", "Streaming (de)"}});
    AppLocale::setStringTable("de_AT", {{"LocationItemStreaming", "Streaming (at)"}});
    struct Case {
        const char *locale;
        const char *key;
        const char *expected;
    };
    const Case cases[] = {
        {"de_DE", "LocationItemPrivateIP", "Private IP-Adresse"},
        {"de", "LocationItemPrivateIP", "Private IP-Adresse"},
        {"de_AT", "LocationItemStreaming", "Streaming (at)"},
        {"de_AT", "LocationItemPrivateIP", "Private IP-Adresse"},
        {"de_DE", "LocationItemSmart", "Smart"},
        {"en_US", "LocationItemPrivateIP", "Private IP"},
        {"nl_NL", "LocationItemPrivateIP", "Private IP"},
        {"", "LocationItemPrivateIP", "Private IP"},
    };
    // The English text is handed in by the caller with each lookup; it is the last resort when
    // neither the regional nor the language table has the key.
    const QHash<QString, QString> defaults{{"LocationItemPrivateIP", "Private IP"},
                                           {"LocationItemStreaming", "Streaming"},
                                           {"LocationItemSmart", "Smart"}};
    for (const Case &c : cases) {
        AppLocale::setIdentifier(QString(c.locale));
        EXPECT_EQ(AppLocale::text(c.key, defaults.value(c.key)).toStdString(), c.expected)
            << c.locale << " " << c.key;
    }
    // The locale stays German here, so getting the English text back shows that the tables are
    // really gone.
    AppLocale::removeStringTables();
    AppLocale::setIdentifier(QStringLiteral("de_DE"));
    EXPECT_EQ(AppLocale::text("LocationItemPrivateIP", "Private IP"), "Private IP");
}
