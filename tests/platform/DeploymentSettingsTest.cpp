/*
 * Checks how deployment settings are loaded: which file is used, how its keys are laid over the
 * built-in values, and which inputs give an error instead of settings. The tests put files or
 * FIFOs under a TestHome, load them by path or through the default lookup, and read the result's
 * `settings` and `error`. QUORLIN_DEPLOYMENT_SETTINGS belongs to the whole process, so a test that
 * sets it unsets it again at its end.
 */
#include <gtest/gtest.h>

#include "platform/bundle/DeploymentSettings.h"
#include "support/Fifo.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// Makes the parent folders first, since QFile doesn't, and hands the path back so that a call can
// initialize a variable. WriteOnly truncates, so writing to the same path again replaces the
// content. The file is closed on return, which puts the bytes in place before the caller loads it.
QString writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}
}  // namespace

TEST(DeploymentSettings, FileOverridesOnlyTheKeysItNames) {
    TestHome home;
    const QString path =
        writeFile(home.path() + "/d/deployment.json",
                  R"({"apiHostLive": "localhost:8443", "extraTrustedCaFile": "ca.pem"})");
    const auto result = DeploymentSettings::loadFile(path);
    ASSERT_TRUE(result.settings) << result.error.toStdString();
    EXPECT_EQ(result.settings->apiHostLive, "localhost:8443");
    EXPECT_EQ(result.settings->apiHostBeta, DeploymentSettings{}.apiHostBeta);
    // A relative CA path is resolved against the folder of the settings file, not the working
    // directory: "ca.pem" in d/deployment.json becomes d/ca.pem.
    EXPECT_EQ(result.settings->extraTrustedCaFile, home.path() + "/d/ca.pem");
}

TEST(DeploymentSettings, MalformedFilesAreErrorsNamingTheFileAndKey) {
    TestHome home;
    struct Case {
        const char *body;
        const char *mentions;
    };
    // Each body fails in its own way: a wrong value type, a misspelled key (refused, not ignored),
    // JSON cut off in the middle, and valid JSON whose top level is an array.
    const Case cases[] = {
        {R"({"apiHostLive": 5})", "\"apiHostLive\" must be a text"},
        {R"({"apiHostLve": "x"})", "unknown key \"apiHostLve\""},
        {R"({"apiHostLive": )", "not valid JSON"},
        {R"(["apiHostLive"])", "not a JSON object"},
    };
    for (const Case &c : cases) {
        const QString path = writeFile(home.path() + "/bad.json", c.body);
        const auto result = DeploymentSettings::loadFile(path);
        EXPECT_FALSE(result.settings) << c.body;
        EXPECT_TRUE(result.error.contains(path)) << result.error.toStdString();
        EXPECT_TRUE(result.error.contains(c.mentions)) << result.error.toStdString();
    }
    // A file asked for by path must exist; the built-in values don't stand in for it.
    EXPECT_FALSE(DeploymentSettings::loadFile(home.path() + "/missing.json").settings);
}

TEST(DeploymentSettings, AFileOverTheSizeLimitIsAnErrorNamingTheFile) {
    TestHome home;
    // Valid JSON, only too long: white space before the object.
    const QByteArray padded =
        QByteArray(DeploymentSettings::maxFileSize, ' ') + R"({"vpnServerDomain": "a.test"})";
    const QString path = writeFile(home.path() + "/large.json", padded);
    const auto result = DeploymentSettings::loadFile(path);
    EXPECT_FALSE(result.settings);
    EXPECT_TRUE(result.error.contains(path)) << result.error.toStdString();
    EXPECT_TRUE(result.error.contains("larger than")) << result.error.toStdString();

    // Endless input is no regular file: it is not read at all.
    EXPECT_TRUE(DeploymentSettings::loadFile("/dev/zero").error.contains("not a regular file"));

    // Keeping the right end drops 29 leading spaces, as many as the object has characters. What is
    // left is the whole object in exactly maxFileSize bytes, so the limit itself is still
    // accepted.
    const QString fits =
        writeFile(home.path() + "/fits.json", padded.right(DeploymentSettings::maxFileSize));
    EXPECT_EQ(DeploymentSettings::loadFile(fits).settings->vpnServerDomain, "a.test");
}

TEST(DeploymentSettings, DefaultLookupPrefersTheNamedFileThenTheConfigFolder) {
    TestHome home;
    // A value inherited from the shell that runs the tests would otherwise decide the look-up.
    qunsetenv("QUORLIN_DEPLOYMENT_SETTINGS");
    auto builtIn = DeploymentSettings::loadDefault();
    ASSERT_TRUE(builtIn.settings);
    EXPECT_EQ(builtIn.settings->vpnServerDomain, DeploymentSettings{}.vpnServerDomain);

    writeFile(home.configDir() + "/Quorlin/deployment.json", R"({"vpnServerDomain": "a.test"})");
    EXPECT_EQ(DeploymentSettings::loadDefault().settings->vpnServerDomain, "a.test");

    const QString named =
        writeFile(home.path() + "/named.json", R"({"vpnServerDomain": "b.test"})");
    // The file in the config folder is still there, so "b.test" shows that the variable wins over
    // it.
    qputenv("QUORLIN_DEPLOYMENT_SETTINGS", named.toUtf8());
    EXPECT_EQ(DeploymentSettings::loadDefault().settings->vpnServerDomain, "b.test");
    qunsetenv("QUORLIN_DEPLOYMENT_SETTINGS");
}

// The start reads the settings before anything is shown: a FIFO in the file's place, at the
// named path or in the config folder, is an error naming the file at once, not a start that
// waits for a writer.
TEST(DeploymentSettings, AFifoInTheFilesPlaceIsAnErrorAtOnce) {
    TestHome home;
    const QString inConfig = home.configDir() + "/Quorlin/deployment.json";
    const QString named = home.path() + "/named.json";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(inConfig).absolutePath()));
    ASSERT_TRUE(makeFifo(inConfig));
    ASSERT_TRUE(makeFifo(named));
    // The order matters: the config folder's FIFO is tried while the variable is unset. With the
    // named path first, the variable would still be set in the second pass and hide the config
    // folder.
    for (const QString &path : {inConfig, named}) {
        SCOPED_TRACE(path.toStdString());
        if (path == named) qputenv("QUORLIN_DEPLOYMENT_SETTINGS", named.toUtf8());
        DeploymentSettingsLoadResult result;
        EXPECT_TRUE(
            endsWithoutAWriter({path}, [&] { result = DeploymentSettings::loadDefault(); }));
        EXPECT_FALSE(result.settings);
        EXPECT_TRUE(result.error.contains(path)) << result.error.toStdString();
        EXPECT_TRUE(result.error.contains("not a regular file")) << result.error.toStdString();
    }
    qunsetenv("QUORLIN_DEPLOYMENT_SETTINGS");
}

// A file nested past the limit is refused before a document is built, as the service's
// answers are. (A million values don't fit the size limit.)
TEST(DeploymentSettings, AFileNestedPastTheJsonLimitIsAnError) {
    TestHome home;
    // The object is one level and the 65 arrays make it 66, past the limit of 64. The key "x" is
    // unknown as well, so the message checked below also shows that depth is judged before keys.
    const QString path =
        writeFile(home.path() + "/deep.json", R"({"vpnServerDomain": "a.test", "x": )" +
                                                  QByteArray(65, '[') + QByteArray(65, ']') + "}");
    const auto result = DeploymentSettings::loadFile(path);
    EXPECT_FALSE(result.settings);
    EXPECT_TRUE(result.error.contains("nests deeper than 64 levels")) << result.error.toStdString();
}
