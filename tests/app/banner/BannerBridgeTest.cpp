/*
 * Checks how a banner page drives the window that shows it. Text from the page goes into
 * JavascriptCallFactory::factory, and the call that comes back, if there is one, runs on a
 * JSCallDelegate; one delegate here records operations as lines, another writes settings into a
 * store. Further tests cover positions and sizes, stored settings, the page's address and origin,
 * targeting parameters, the reporting of a close and the rate limits. Settings live in temporary
 * folders, but DeploymentSettings is shared by the whole process, so a test that sets it puts a
 * default one back when it is done.
 */
#include <gtest/gtest.h>

#include "app/banner/BannerAllowance.h"
#include "app/banner/BannerVocabulary.h"
#include "app/banner/JavascriptCall.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/input/OutsideJson.h"
#include "platform/log/Log.h"
#include "support/ManualScheduler.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <mutex>

namespace {

// Each operation as one line, in the order called.
struct RecordingDelegate final : JSCallDelegate {
    void setTitle(const QString &title) override { add("setTitle " + title); }
    // arg() writes a bool as a number, so the tables expect "canClose 1" or "canClose 0".
    void canClose(bool closeable) override { add(QString("canClose %1").arg(closeable)); }
    void forcePopup(bool force) override { add(QString("forcePopup %1").arg(force)); }
    void setSize(qint64 width, qint64 height) override {
        add(QString("setSize %1 %2").arg(width).arg(height));
    }
    void getSetting(const QString &setting, const QString &callbackName) override {
        add("getSetting " + setting + " " + callbackName);
    }
    void setSetting(const QString &name, const QString &value) override {
        add("setSetting " + name + " " + value);
    }
    void showPopup(const QString &bannerName) override { add("showPopup " + bannerName); }
    void goUpgrade(const QString &reason) override { add("goUpgrade " + reason); }
    void closePopup(BannerCloseReason result) override { add("closePopup " + rawValue(result)); }
    void openMyAccount() override { add("openMyAccount"); }
    void goLoginScreen() override { add("goLoginScreen"); }
    void openUrl(const QString &url, bool auth) override {
        add(QString("openUrl %1 %2").arg(url).arg(auth));
    }
    void setWindowPosition(const BannerPosition &position) override {
        // The kind is written as its enumerator's number, so the expected lines depend on the
        // order of BannerPosition::Kind: a custom position starts with 0 and rightTop with 5.
        add(QString("setWindowPosition %1 %2 %3")
                .arg(int(position.kind))
                .arg(position.x)
                .arg(position.y));
    }
    void disconnect() override { add("disconnect"); }

    void add(const QString &line) { calls.append(line); }
    QStringList calls;
};

// How many error lines were written while it lived.
class ErrorCount {
public:
    ErrorCount() {
        // The lock allows the recorder to run on another thread than the one that reads the count.
        m_recorder = Log::addRecorder(LogLevel::error, [this](LogLevel, const std::string &line) {
            std::lock_guard lock(m_mutex);
            // Error lines with another text are left out, so unrelated trouble elsewhere doesn't
            // change the result of a test.
            if (line.find("Could not decode a banner function call with error: ") !=
                std::string::npos) {
                ++m_count;
            }
        });
    }
    // The recorder's lambda holds this, so it has to be removed before the members are destroyed.
    ~ErrorCount() { Log::removeRecorder(m_recorder); }
    int count() {
        // The flush comes before the lock: lines still queued have to reach the recorder first,
        // and the recorder takes the same mutex, so flushing with it held could block for good.
        Log::flush();
        std::lock_guard lock(m_mutex);
        return m_count;
    }

private:
    int m_recorder = 0;
    std::mutex m_mutex;
    int m_count = 0;
};

// A text ends in one of three ways: one operation, a silent drop, or a drop with one logged error.
// A function name the bridge doesn't know is dropped silently; letter case is ignored, but the
// trailing space in "setTitle " makes it such a name. Text that isn't a JSON object, a func that
// is missing or not a string, and a setTitle without its text are logged. Members a call doesn't
// read aren't checked for their type: disconnect runs even with params 5.
TEST(BannerBridge, PageCallsBecomeOneOperationOfTheWindow) {
    struct Case {
        const char *call;
        // Empty: dropped.
        QString operation;
        bool logged;
    };
    // Sizes arrive as text and fall back to 500 one by one: 640 and tall give 640 by 500. A sign
    // is accepted, so -20 stays -20 at this stage, but an empty text, a leading space, 1.5, 1e3
    // and a twenty-digit number too big for 64 bits give 500. A size sent as a JSON number is an
    // error. closeable is true for the exact text true, so TRUE and 1 mean false. popupResult
    // ignores case, is ok when absent and unknown when unlisted, and goUpgrade reads a number as
    // an empty reason.
    const Case cases[] = {
        {R"({"func":"SETTITLE","params":{"title":"Hi"}})", "setTitle Hi", false},
        {R"({"func":"setTitle ","params":{"title":"Hi"}})", "", false},
        {R"({"func":"setTitle"})", "", true},
        {R"({"func":"setTitle","params":{"title":3}})", "", true},
        {"not json", "", true},
        {R"([{"func":"disconnect"}])", "", true},
        {R"({"params":{}})", "", true},
        {R"({"func":3})", "", true},
        {R"({"func":null})", "", true},
        {R"({"func":"disconnect"})", "disconnect", false},
        {R"({"func":"disconnect","params":5,"callback":7,"x":1})", "disconnect", false},
        {R"({"func":"openMyAccount"})", "openMyAccount", false},
        {R"({"func":"goLoginScreen"})", "goLoginScreen", false},
        {R"({"func":"setSize","params":{"width":"640","height":"tall"}})", "setSize 640 500",
         false},
        {R"({"func":"setSize","params":{"width":"-20","height":"+30"}})", "setSize -20 30", false},
        {R"({"func":"setSize","params":{"width":" 1","height":"1.5"}})", "setSize 500 500", false},
        {R"({"func":"setSize","params":{"width":"","height":"1e3"}})", "setSize 500 500", false},
        {R"({"func":"setSize","params":{"width":"99999999999999999999","height":"7"}})",
         "setSize 500 7", false},
        {R"({"func":"setSize","params":{"width":640,"height":"400"}})", "", true},
        {R"({"func":"canClose","params":{"closeable":"true"}})", "canClose 1", false},
        {R"({"func":"canClose","params":{"closeable":"TRUE"}})", "canClose 0", false},
        {R"({"func":"canClose","params":{"closeable":"1"}})", "canClose 0", false},
        {R"({"func":"canClose","params":{"closeable":true}})", "", true},
        {R"({"func":"forcePopup","params":{"setForce":"true"}})", "forcePopup 1", false},
        {R"({"func":"getSetting","params":{"settingname":"seen","callback":"cb"}})", "", true},
        {R"({"func":"getSetting","params":{"settingname":"seen"},"callback":"app.cb"})",
         "getSetting seen app.cb", false},
        {R"({"func":"setSetting","params":{"settingname":"seen","settingvalue":"2"}})",
         "setSetting seen 2", false},
        {R"({"func":"setSetting","params":{"settingname":"seen"}})", "", true},
        {R"({"func":"showPopup","params":{"bannerName":"spring"}})", "showPopup spring", false},
        {R"({"func":"showPopup","params":{"bannername":"spring"}})", "", true},
        {R"({"func":"closePopup","params":{}})", "closePopup ok", false},
        {R"({"func":"closePopup","params":{"popupResult":"CoNvErT"}})", "closePopup convert",
         false},
        {R"({"func":"closePopup","params":{"popupResult":"later"}})", "closePopup unknown", false},
        {R"({"func":"closePopup"})", "", true},
        {R"({"func":"openURL","params":{}})", "openUrl  0", false},
        {R"({"func":"openAuthURL","params":{"url":"https://a.example/"}})",
         "openUrl https://a.example/ 1", false},
        {R"({"func":"openURL"})", "", true},
        {R"({"func":"goUpgrade","params":{"upgradeReason":5}})", "goUpgrade ", false},
        {R"({"func":"goUpgrade","params":{"upgradeReason":"speed"}})", "goUpgrade speed", false},
        {R"({"func":"setWindowPosition","params":{"position":"RightTop"}})",
         "setWindowPosition 5 0 0", false},
        {R"({"func":"setWindowPosition","params":{"position":"10,-20"}})",
         "setWindowPosition 0 10 -20", false},
        {R"({"func":"launchRockets","params":{}})", "", false},
    };
    for (const Case &c : cases) {
        // Created before the text is parsed and gone with the row, so errors of earlier rows don't
        // count.
        ErrorCount errors;
        RecordingDelegate window;
        const auto call = JavascriptCallFactory::factory(QString::fromUtf8(c.call));
        if (call) call->execute(window);
        // Comparing the whole list also catches a call that runs a second operation.
        EXPECT_EQ(window.calls, c.operation.isEmpty() ? QStringList() : QStringList{c.operation})
            << c.call;
        EXPECT_EQ(errors.count(), c.logged ? 1 : 0) << c.call;
    }
    // Matching ignores case, yet the call keeps the page's own spelling in its name. An empty
    // title is accepted: it is a string, and that is what the call needs.
    const auto call =
        JavascriptCallFactory::factory(R"({"func":"SETTITLE","params":{"title":""}})");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->name, "SETTITLE");
}

// A page's text is held to the limits of any JSON from outside, even in members no call reads:
// the limit, not the call's shape, decides.
TEST(BannerBridge, ACallBeyondTheLimitsOfOutsideJsonIsDroppedAndLogged) {
    // Gives as many levels as asked and nothing inside them: nested(3) is "[[[]]]".
    const auto nested = [](std::size_t depth) {
        return QString(int(depth), u'[') + QString(int(depth), u']');
    };
    // disconnect needs no other member, so the depth or size of x is the sole reason for a row
    // here to be dropped.
    const auto withExtra = [](const QString &extra) {
        return QStringLiteral(R"({"func":"disconnect","x":%1})").arg(extra);
    };
    // The first 0 and then maxValues times ",0" make maxValues + 1 numbers, one past the limit
    // even if the containers themselves aren't counted.
    QString manyValues = QStringLiteral("[0");
    // Two characters for each number added in the loop; the 8 covers the opening "[0" and the
    // closing bracket.
    manyValues.reserve(int(2 * OutsideJson::maxValues) + 8);
    for (std::size_t i = 0; i < OutsideJson::maxValues; ++i) manyValues += QStringLiteral(",0");
    manyValues += u']';
    struct Case {
        QString call;
        bool obeyed;
    };
    const Case cases[] = {
        // The call's object is one level, so its member may nest one level less than the limit.
        {withExtra(nested(OutsideJson::maxDepth - 1)), true},
        {withExtra(nested(OutsideJson::maxDepth)), false},
        {withExtra(manyValues), false},
    };
    for (const Case &c : cases) {
        ErrorCount errors;
        RecordingDelegate window;
        const auto call = JavascriptCallFactory::factory(c.call);
        if (call) call->execute(window);
        // The texts can be very long, so a failure message shows just their first 80 characters.
        EXPECT_EQ(window.calls, c.obeyed ? QStringList{"disconnect"} : QStringList())
            << c.call.left(80).toStdString();
        EXPECT_EQ(errors.count(), c.obeyed ? 0 : 1) << c.call.left(80).toStdString();
    }
}

// The first two numbers between commas make a custom position. Empty pieces are skipped and later
// ones ignored, so ",5,6" is 5 and 6, and "-5,6,7" is -5 and 6. With fewer than two, as in "5,",
// or with a space inside, as in "10, 20", the result is the centre. Corner names match in any
// letter case, and an unlisted name such as "top" is the centre too.
TEST(BannerVocabulary, PositionsParseWithoutFailing) {
    using K = BannerPosition::Kind;
    struct Case {
        const char *text;
        BannerPosition position;
    };
    const Case cases[] = {
        {"10,20", {K::custom, 10, 20}},
        {"10, 20", {K::center}},
        {",5,6", {K::custom, 5, 6}},
        {"-5,6,7", {K::custom, -5, 6}},
        {"5", {K::center}},
        {"", {K::center}},
        {"5,", {K::center}},
        {"LeftTop", {K::leftTop}},
        {"leftbottom", {K::leftBottom}},
        {"RIGHTBOTTOM", {K::rightBottom}},
        {"righttop", {K::rightTop}},
        {"top", {K::center}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(BannerPosition::fromString(c.text), c.position) << c.text;
    }
    // Case matters to this function, although a page's popupResult is matched without regard to
    // it. The text "unknown" is a reason of its own, distinct from the nullopt given for a text
    // that isn't listed.
    EXPECT_EQ(bannerCloseReasonFromRawValue("OK"), std::nullopt);
    EXPECT_EQ(bannerCloseReasonFromRawValue("unknown"), BannerCloseReason::unknown);
    EXPECT_EQ(bannerCloseReasonFromRawValue("timeout"), BannerCloseReason::timeout);
}

// Named positions are measured in the available area, a custom one on the whole desktop, with its
// y counted up from the bottom edge. For a window of 500 by 400 the centre is (1440 - 500) / 2 =
// 470 and 30 + (870 - 400) / 2 = 265, and the bottom corners have their top at 30 + 870 - 400 =
// 500. Custom 10, 20 puts the top at 900 - 20 - 400 = 480, with the window's lower edge 20 above
// the desktop's.
TEST(BannerVocabulary, WindowsStandInsideTheAvailableArea) {
    using K = BannerPosition::Kind;
    // A panel of 30 at the top and the desktop 1440 by 900.
    const QRect desktop(0, 0, 1440, 900);
    const QRect available(0, 30, 1440, 870);
    const QSize size(500, 400);
    struct Case {
        BannerPosition position;
        QPoint topLeft;
    };
    const Case cases[] = {
        {{K::center}, {470, 30 + 235}}, {{K::leftTop}, {0, 30}},
        {{K::leftBottom}, {0, 500}},    {{K::rightTop}, {940, 30}},
        {{K::rightBottom}, {940, 500}}, {{K::custom, 10, 20}, {10, 900 - 20 - 400}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.position.topLeft(available, size, desktop), c.topLeft) << int(c.position.kind);
    }
    // The centre of an area that doesn't start at 0 is its own centre.
    EXPECT_EQ(BannerPosition{K::center}.topLeft(QRect(1440, 0, 1920, 1080), size,
                                                QRect(0, 0, 3360, 1080)),
              QPoint(1440 + 710, 340));
    // Width and height are limited separately: 5000 comes down to the area's 1440, and -3 comes up
    // to 1, so the size can't be empty or negative even though the bridge passes such numbers on.
    EXPECT_EQ(clampedBannerSize(5000, -3, available), QSize(1440, 1));
    EXPECT_EQ(clampedBannerSize(640, 480, available), QSize(640, 480));
}

TEST(BannerVocabulary, SettingsKeepTextsOnly) {
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath("settings.plist"));
    BannerSettings first(&defaults);
    EXPECT_TRUE(first.settings().isEmpty());
    first.setValue("seen", "1");
    first.setValue("name", "spring");
    // A second object over the same store sees the value, so setValue writes through and doesn't
    // merely keep it in memory.
    EXPECT_EQ(BannerSettings(&defaults).value("seen"), "1");
    EXPECT_EQ(defaults.dictionaryForKey("BannerSettings"),
              (QVariantMap{{"name", "spring"}, {"seen", "1"}}));

    // One value that isn't text makes the whole dictionary count as empty, including the good
    // entry "seen" beside it.
    defaults.set(QVariantMap{{"seen", "1"}, {"count", qint64(3)}}, "BannerSettings");
    BannerSettings mixed(&defaults);
    EXPECT_TRUE(mixed.settings().isEmpty());
    // The next write starts from that empty state and replaces the dictionary, so the number
    // stored under "count" is gone afterwards.
    mixed.setValue("seen", "2");
    EXPECT_EQ(defaults.dictionaryForKey("BannerSettings"), (QVariantMap{{"seen", "2"}}));
}

// The callback name ends up in a script as code, so it has to be identifiers joined by single
// dots; brackets, calls, a leading digit, a doubled dot and an empty name give no script at all.
// The value becomes a quoted JSON string, which turns a"b into "a\"b" and a line break into \n,
// while the slash in a closing tag stays as it is.
TEST(BannerBridge, OnlyIdentifierPathsAreCalledBackAndValuesAreJsonStrings) {
    struct Case {
        const char *name;
        const char *value;
        std::optional<QString> script;
    };
    const Case cases[] = {
        {"onSetting", "1", QString(R"(onSetting("1"))")},
        {"app.banner.$cb_2", "a\"b", QString(R"(app.banner.$cb_2("a\"b"))")},
        {"cb", "</script>\n", QString(R"(cb("</script>\n"))")},
        {"alert(1);x", "v", std::nullopt},
        {"a..b", "v", std::nullopt},
        {"1cb", "v", std::nullopt},
        {"a[0]", "v", std::nullopt},
        {"", "v", std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(callbackScript(c.name, c.value), c.script) << c.name;
    }
}

}  // namespace

#include "app/banner/BannerPage.h"
#include "platform/bundle/DeploymentSettings.h"

#include <QUrlQuery>

namespace {

// Names and values are percent-encoded first, then joined with = and &, and the result is put in
// Base64. The order matters: an & inside a value is already %26 when the pairs are joined, so it
// can't start a new pair. The pairs come out in the map's key order.
TEST(BannerPage, ParametersTravelInBase64WithNothingSpliced) {
    EXPECT_EQ(encodedBannerParameters({{"a", "b"}, {"c", "d"}}),
              QString::fromLatin1(QByteArray("a=b&c=d").toBase64()));
    // A value that tries to add a parameter of its own stays inside its value.
    const QString encoded =
        encodedBannerParameters({{"Country", "de&Plan_Type=paid"}, {"x+y#", "1=2"}});
    const QString decoded = QString::fromUtf8(QByteArray::fromBase64(encoded.toLatin1()));
    EXPECT_EQ(decoded, "Country=de%26Plan_Type%3Dpaid&x%2By%23=1%3D2");
    QUrlQuery pairs(decoded);
    EXPECT_EQ(pairs.queryItemValue("Country", QUrl::FullyDecoded), "de&Plan_Type=paid");
    EXPECT_FALSE(pairs.hasQueryItem("Plan_Type"));

    DeploymentSettings deployment;
    deployment.bannerHost = "content.example:8443";
    DeploymentSettings::setShared(deployment);
    // "Österreich" gives a Base64 text with "+" and "/" in some inputs: it must arrive intact.
    const QMap<QString, QString> parameters{{"Country", "Österreich?>"}, {"n", "ü~~~"}};
    const auto url = bannerPageUrl(7, parameters);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->authority(), "content.example:8443");
    EXPECT_EQ(url->path(), "/html/popup.html");
    // Base64 can contain +, / and =, so the text has to survive a second encoding as a query
    // value; fully decoded, it must equal the encoded parameters again.
    const QUrlQuery query(*url);
    EXPECT_EQ(query.queryItemValue("zoneid"), "7");
    EXPECT_EQ(query.queryItemValue("params", QUrl::FullyDecoded),
              encodedBannerParameters(parameters));
    // A configured host that can't be a URL's authority gives no address rather than a damaged
    // one.
    deployment.bannerHost = "bad host/";
    DeploymentSettings::setShared(deployment);
    EXPECT_FALSE(bannerPageUrl(7, parameters));
    // The shared settings outlive the test, so a host left in place would reach later tests in the
    // same run.
    DeploymentSettings::setShared(DeploymentSettings());
}

// Scheme, host and port must match the configured content host, while path and query are free and
// the host's letter case is ignored. The refused rows differ in the scheme, in a missing or
// different port, in a longer host that merely begins with the right one, in a right address that
// is only part of the query, or in having no host.
TEST(BannerPage, OnlyTheContentHostsOwnPagesAreObeyed) {
    DeploymentSettings deployment;
    deployment.bannerHost = "content.example:8443";
    DeploymentSettings::setShared(deployment);
    struct Case {
        const char *url;
        bool obeyed;
    };
    const Case cases[] = {
        {"https://content.example:8443/html/popup.html?zoneid=1", true},
        {"https://CONTENT.example:8443/other", true},
        {"http://content.example:8443/html/popup.html", false},
        {"https://content.example/html/popup.html", false},
        {"https://content.example:9443/html/popup.html", false},
        {"https://content.example.evil.test:8443/", false},
        {"https://evil.test/?u=https://content.example:8443/", false},
        {"about:blank", false},
    };
    for (const Case &c : cases) EXPECT_EQ(isBannerOrigin(QUrl(c.url)), c.obeyed) << c.url;
    // With no port configured, the https default applies, so an address with 443 written out and
    // one without it are the same origin.
    deployment.bannerHost = "content.example";
    DeploymentSettings::setShared(deployment);
    EXPECT_TRUE(isBannerOrigin(QUrl("https://content.example/html/popup.html")));
    EXPECT_TRUE(isBannerOrigin(QUrl("https://content.example:443/html/popup.html")));
    DeploymentSettings::setShared(DeploymentSettings());
}

// The first event decides the reason, and later ones change nothing, whichever side they come
// from. A cancel or convert from the page disconnects before the reason is reported; ok, unknown
// and a timeout report alone, and the user closing the window counts as ok.
TEST(BannerPage, TheCallerHearsHowTheBannerEndedExactlyOnce) {
    struct Case {
        const char *what;
        std::vector<std::function<void(BannerClosing &)>> steps;
        QStringList heard;
    };
    const auto page = [](BannerCloseReason reason) {
        // The reason is captured by value because the step runs long after page() has returned.
        return [reason](BannerClosing &closing) { closing.closePopup(reason); };
    };
    const auto user = [](BannerClosing &closing) { closing.windowClosed(); };
    const auto timeout = [](BannerClosing &closing) { closing.timedOut(); };
    const Case cases[] = {
        {"the page's ok, then the window closes", {page(BannerCloseReason::ok), user}, {"ok"}},
        {"cancel disconnects first",
         {page(BannerCloseReason::cancel), user},
         {"disconnect", "cancel"}},
        {"convert disconnects first",
         {page(BannerCloseReason::convert)},
         {"disconnect", "convert"}},
        {"unknown does not disconnect", {page(BannerCloseReason::unknown)}, {"unknown"}},
        {"the user's close is ok", {user, page(BannerCloseReason::cancel)}, {"ok"}},
        {"a timeout wins over a late page",
         {timeout, page(BannerCloseReason::convert), user},
         {"timeout"}},
        {"a late timeout changes nothing", {page(BannerCloseReason::ok), timeout}, {"ok"}},
    };
    for (const Case &c : cases) {
        QStringList heard;
        // Both callbacks write to one list, so the comparison also fixes their order: "disconnect"
        // has to stand before "cancel".
        BannerClosing closing([&](BannerCloseReason reason) { heard << rawValue(reason); },
                              [&] { heard << "disconnect"; });
        for (const auto &step : c.steps) step(closing);
        EXPECT_TRUE(closing.isClosed()) << c.what;
        EXPECT_EQ(heard, c.heard) << c.what;
    }
    // A callback that closes the banner again from inside is not called twice.
    int calls = 0;
    // The callback needs the object whose constructor receives it, so it goes through a pointer
    // that is set after construction and before the first close.
    BannerClosing *self = nullptr;
    BannerClosing reentrant(
        [&](BannerCloseReason) {
            ++calls;
            // The object has to count as closed before it reports; otherwise this call would
            // report again, and so on without end.
            self->windowClosed();
        },
        {});
    self = &reentrant;
    reentrant.closePopup(BannerCloseReason::ok);
    EXPECT_EQ(calls, 1);
}

}  // namespace

#include "api/model/User.h"

#include <QLocale>

namespace {

// The connection and launch counts come from the stored defaults, language and country from the
// default QLocale, and the plan, product and remaining days from the user. Without a user the
// latter turn into placeholder texts, while the counts and the locale are still sent.
TEST(BannerPage, TargetingDescribesTheUserOrSaysUnknown) {
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath("settings.plist"));
    defaults.set(qint64(5), "connectionAttemptsTotal");
    defaults.set(qint64(4), "totalSuccesfullConnections");
    defaults.set(qint64(9), "appLaunches");
    // German in Austria is what yields "de" and "AT" in the expected map.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Austria));
    User user;
    user.subscription.product.id = 42;
    user.subscription.product.plan.id = 7;
    user.subscription.active = true;
    user.subscription.daysLeft = 12;
    user.subscription.canceled = QDateTime::currentDateTimeUtc();

    const QMap<QString, QString> common{
        {"Connection_attempts", "5"}, {"Successful_connections", "4"},
        {"Client_Language", "de"},    {"Country", "AT"},
        {"os_version", "Debian 12"},  {"Application_launches", "9"},
        {"App Version", "512"},
    };
    auto signedIn = common;
    signedIn.insert({{"Plan_ID", "7"},
                     {"Plan_Type", "paid"},
                     {"Product_ID", "42"},
                     {"Autorenewal Disabled", "true"},
                     {"Days Left", "12"}});
    EXPECT_EQ(bannerTargetingParameters({&user, &defaults, "Debian 12", "512"}), signedIn);

    // The subscription is still active here, and with the same flag the plan was "paid" before, so
    // a free plan takes precedence over an active subscription.
    user.subscription.product.plan.isFree = true;
    EXPECT_EQ(bannerTargetingParameters({&user, &defaults, "Debian 12", "512"})["Plan_Type"],
              "free");
    user.subscription.product.plan.isFree = false;
    user.subscription.active = false;
    EXPECT_EQ(bannerTargetingParameters({&user, &defaults, "Debian 12", "512"})["Plan_Type"],
              "unkown");

    auto signedOut = common;
    // Inserting a map replaces equal keys, so "App Version" changes from 512 to the placeholder
    // that belongs to the empty version passed below.
    signedOut.insert({{"Plan_ID", "unknown"},
                      {"Plan_Type", "unkown"},
                      {"Product_ID", "unkown"},
                      {"Autorenewal Disabled", "unknown"},
                      {"Days Left", "unknown"},
                      {"App Version", "unknown"}});
    EXPECT_EQ(bannerTargetingParameters({nullptr, &defaults, "Debian 12", ""}), signedOut);
    // The C locale names no language, which gives the placeholder; it also takes the Austrian
    // default away again.
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(bannerTargetingParameters({nullptr, &defaults, "", ""})["Client_Language"],
              "unknown");
}

}  // namespace

// The zone number depends on the zone and on the number stored under "environment". For
// afterConnect, 3 gives 387, while 2, nothing stored and the unlisted 9 give 389, so a missing or
// unlisted environment is treated like 2.
TEST(BannerPage, ZoneNumbersFollowTheStoredEnvironmentAndSettingsReplaceParameters) {
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath("settings.plist"));
    struct Case {
        QVariant stored;
        BannerZone zone;
        int identifier;
    };
    const Case cases[] = {
        {QVariant(), BannerZone::afterConnect, 389},   {qint64(2), BannerZone::afterConnect, 389},
        {qint64(3), BannerZone::afterConnect, 387},    {qint64(9), BannerZone::afterConnect, 389},
        {qint64(-1), BannerZone::startup, 400},        {qint64(1), BannerZone::beforeConnect, 394},
        {qint64(0), BannerZone::afterDisconnect, 390},
    };
    for (const Case &c : cases) {
        // An invalid QVariant in the table means that nothing is stored. The key has to be removed
        // then, or the previous row's value would still apply.
        if (c.stored.isValid()) {
            defaults.set(c.stored, "environment");
        } else {
            defaults.removeObject("environment");
        }
        EXPECT_EQ(bannerZoneIdentifier(c.zone, &defaults), c.identifier) << c.stored.toInt();
    }

    DeploymentSettings deployment;
    deployment.bannerHost = "content.example";
    DeploymentSettings::setShared(deployment);
    // A stored setting replaces a targeting parameter of the same name: Country goes out as XX
    // although the caller passes DE, and Plan_ID keeps its 7.
    BannerSettings(&defaults).setValue("Country", "XX");
    defaults.set(qint64(2), "environment");
    const auto url =
        bannerPageUrl(BannerZone::afterConnect, {{"Country", "DE"}, {"Plan_ID", "7"}}, &defaults);
    // Put back before the assertion, which could end the test early and leave the host set.
    DeploymentSettings::setShared(DeploymentSettings());
    ASSERT_TRUE(url);
    const QUrlQuery query(*url);
    EXPECT_EQ(query.queryItemValue("zoneid"), "389");
    // Takes off the two layers in reverse order: percent-encoding first, then Base64.
    EXPECT_EQ(QByteArray::fromBase64(
                  QUrl::fromPercentEncoding(query.queryItemValue("params").toLatin1()).toLatin1()),
              "Country=XX&Plan_ID=7");
}

namespace {

// A banner window's store: what the page's settings commands reach.
struct StoringDelegate final : JSCallDelegate {
    // Holds a reference, so the store has to outlive the window.
    explicit StoringDelegate(UserDefaults &defaults) : defaults(defaults) {}
    void setTitle(const QString &) override {}
    void canClose(bool) override {}
    void forcePopup(bool) override {}
    void setSize(qint64, qint64) override {}
    void getSetting(const QString &, const QString &) override {}
    void setSetting(const QString &name, const QString &value) override {
        // Keeps what setValue returned, so a test can tell a refused setting from a stored one.
        stored = BannerSettings(&defaults).setValue(name, value);
    }
    void showPopup(const QString &) override {}
    void goUpgrade(const QString &) override {}
    void closePopup(BannerCloseReason) override {}
    void openMyAccount() override {}
    void goLoginScreen() override {}
    void openUrl(const QString &, bool) override {}
    void setWindowPosition(const BannerPosition &) override {}
    void disconnect() override {}

    UserDefaults &defaults;
    // Empty until a setSetting call arrives, which tells a call that never came from one that was
    // refused.
    std::optional<bool> stored;
};

// The texts are placed in the JSON without escaping, so a name or value here must not contain
// quotes or backslashes. Passing both to one arg() replaces them in a single pass, so a percent
// mark in the name can't be taken for the second placeholder.
QString setSettingCall(const QString &name, const QString &value) {
    return QString(R"({"func":"setSetting","params":{"settingname":"%1","settingvalue":"%2"}})")
        .arg(name, value);
}

// The limits are inclusive: a name or value of exactly the maximum length is stored, and one more
// character is refused.
TEST(BannerBridge, APageKeepsAFewShortSettingsAndNoMore) {
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath("settings.plist"));
    const QString longest(BannerSettings::maxValueLength, QLatin1Char('v'));
    const QString longestName(BannerSettings::maxNameLength, QLatin1Char('n'));
    struct Case {
        QString name;
        QString value;
        bool stored;
    };
    const Case cases[] = {
        {"seen", "1", true},
        {"seen", longest, true},
        {"seen", longest + "v", false},
        {"huge", QString(8 << 20, QLatin1Char('x')), false},
        {longestName, "1", true},
        {longestName + "n", "1", false},
    };
    for (const Case &c : cases) {
        StoringDelegate window(defaults);
        const auto call = JavascriptCallFactory::factory(setSettingCall(c.name, c.value));
        // A value over the limit still decodes into a call, even one of 8 << 20 = 8388608
        // characters; it is the store that refuses it when the call runs.
        ASSERT_TRUE(call);
        call->execute(window);
        EXPECT_EQ(window.stored, c.stored) << c.name.size() << " " << c.value.size();
    }
    EXPECT_EQ(BannerSettings(&defaults).value("seen"), longest) << "the refused value left it";
    EXPECT_FALSE(BannerSettings(&defaults).value("huge"));

    // Up to the most settings kept: then only those already kept change.
    StoringDelegate window(defaults);
    // Two settings are kept by now, "seen" and the longest name, so the loop starts at 2 and stops
    // when exactly maxCount are stored.
    for (int i = BannerSettings(&defaults).settings().size(); i < BannerSettings::maxCount; ++i) {
        JavascriptCallFactory::factory(setSettingCall(QString("s%1").arg(i), "1"))->execute(window);
        ASSERT_EQ(window.stored, true) << i;
    }
    JavascriptCallFactory::factory(setSettingCall("one too many", "1"))->execute(window);
    EXPECT_EQ(window.stored, false);
    // An existing name adds no entry, so it can still change when the store is full.
    JavascriptCallFactory::factory(setSettingCall("seen", "2"))->execute(window);
    EXPECT_EQ(window.stored, true);
    EXPECT_EQ(BannerSettings(&defaults).settings().size(), BannerSettings::maxCount);
    // The store stays the size of its bounds.
    defaults.waitForPendingWrites();
    // maxCount entries of the longest name and value bound the text; the factor of two leaves room
    // for the file format around it.
    EXPECT_LT(QFileInfo(defaults.filePath()).size(),
              2 * BannerSettings::maxCount *
                  (BannerSettings::maxValueLength + BannerSettings::maxNameLength));
}

TEST(BannerPage, StoredSettingsNeverMakeAnAddressTooLongToLoad) {
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath("settings.plist"));
    DeploymentSettings deployment;
    deployment.bannerHost = "content.example";
    DeploymentSettings::setShared(deployment);
    const QMap<QString, QString> targeting{{"Country", "DE"}, {"Plan_ID", "7"}};
    // Undoes both encodings of the params value, so the checks below can read plain pairs.
    const auto pairs = [](const QUrl &url) {
        const QString params = QUrlQuery(url).queryItemValue("params", QUrl::FullyDecoded);
        return QString::fromUtf8(QByteArray::fromBase64(params.toLatin1()));
    };

    // As an older version stored them: one huge value beside a short one.
    defaults.set(QVariantMap{{"a", "1"}, {"huge", QString(8 << 20, QLatin1Char('x'))}},
                 BannerSettings::key());
    auto url = bannerPageUrl(BannerZone::startup, targeting, &defaults);
    ASSERT_TRUE(url);
    EXPECT_LE(url->toEncoded().size(), kMaxBannerAddressLength);
    // The targeting parameters come first and the settings after them. The huge value is left out
    // by itself, and the short one is still sent.
    EXPECT_EQ(pairs(*url), "Country=DE&Plan_ID=7&a=1");

    // Settings each within bounds, together too long: those that fit ride along.
    QVariantMap many;
    for (int i = 0; i < BannerSettings::maxCount; ++i) {
        // The number is padded to two digits. Each ü is one character to the length limit but two
        // bytes in UTF-8, and Base64 adds another third, so the address grows faster than the
        // limit suggests.
        many.insert(QString("s%1").arg(i, 2, 10, QLatin1Char('0')),
                    QString(BannerSettings::maxValueLength, QChar(0x00fc)));
    }
    // Written straight into the store, past the checks of setValue, so one entry more than
    // maxCount is possible here.
    many.insert("a", "1");
    defaults.set(many, BannerSettings::key());
    url = bannerPageUrl(BannerZone::startup, targeting, &defaults);
    ASSERT_TRUE(url);
    EXPECT_LE(url->toEncoded().size(), kMaxBannerAddressLength);
    // How many of the long settings fit is left open, so just the start is compared; "a" sorts
    // before "s00" and therefore comes first among the settings.
    EXPECT_TRUE(pairs(*url).startsWith("Country=DE&Plan_ID=7&a=1"))
        << pairs(*url).left(80).toStdString();

    // An address too long even without settings is none at all.
    EXPECT_FALSE(bannerPageUrl(400, {{"x", QString(kMaxBannerAddressLength, QLatin1Char('x'))}}));
    DeploymentSettings::setShared(DeploymentSettings());
}

// Time moves only through the manual scheduler, so refills can be checked to the tenth of a second
// without waiting.
TEST(BannerAllowance, ABurstIsSpentThenComesBackAtItsRate) {
    using Kind = BannerAllowance::Kind;
    ManualScheduler clock;
    BannerAllowance allowance(&clock);
    const auto takes = [&](Kind kind, int tries) {
        int taken = 0;
        for (int i = 0; i < tries; ++i) taken += allowance.take(kind) ? 1 : 0;
        return taken;
    };
    // A browser launch every ten seconds after a burst of three: a page's clicks go through,
    // a loop does not.
    EXPECT_EQ(takes(Kind::browserLaunch, 100), 3);
    // Of the 100 tries 3 were granted, and the other 97 are counted as refusals.
    EXPECT_EQ(allowance.refusals(Kind::browserLaunch), 97);
    clock.advance(9.9);
    // These five refusals at 9.9 seconds must not start the wait again: one launch is due at 10
    // seconds all the same.
    EXPECT_EQ(takes(Kind::browserLaunch, 5), 0);
    clock.advance(0.1);
    EXPECT_EQ(takes(Kind::browserLaunch, 5), 1);
    // Never more than the burst, however long the banner waited.
    clock.advance(3600);
    // An hour at one launch in ten seconds would be 360, but the stock stops at the burst of
    // three.
    EXPECT_EQ(takes(Kind::browserLaunch, 100), 3);
    EXPECT_EQ(takes(Kind::settingWrite, 1000), 64) << "each kind has its own";

    // A signed-in page takes a launch and a sign-in together or neither: without a sign-in
    // left, the launch is not spent on it.
    clock.advance(30);
    EXPECT_EQ(takes(Kind::signIn, 10), 2);
    EXPECT_FALSE(allowance.take({Kind::browserLaunch, Kind::signIn}));
    EXPECT_TRUE(allowance.take(Kind::browserLaunch));
}

}  // namespace
