/*
 * Decodes a banner page's JSON text into one command, carries it out on a delegate and builds the
 * script that answers the page. The factory parses the text, reads "func", finds the function by
 * its text and then reads the parameters that function needs. Decoding errors are thrown by the
 * helpers and caught in the factory, so its caller sees a command or none. The callback name of
 * "getSetting" is carried along as sent; it is checked when callbackScript() builds the answer.
 */
#include "app/banner/JavascriptCall.h"

#include "platform/input/OutsideJson.h"
#include "platform/log/Log.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

static const Log javascriptCallLog("JavascriptCall");

namespace {

using json = nlohmann::json;

// The factory searches this list, so a function added to the enum but not here would be treated as
// an unknown name.
constexpr JavascriptFunction kFunctions[] = {
    JavascriptFunction::setTitle,      JavascriptFunction::canClose,
    JavascriptFunction::forcePopup,    JavascriptFunction::setSize,
    JavascriptFunction::getSetting,    JavascriptFunction::setSetting,
    JavascriptFunction::showPopup,     JavascriptFunction::goUpgrade,
    JavascriptFunction::closePopup,    JavascriptFunction::openMyAccount,
    JavascriptFunction::goLoginScreen, JavascriptFunction::openURL,
    JavascriptFunction::openAuthURL,   JavascriptFunction::setWindowPosition,
    JavascriptFunction::disconnect,
};

struct DecodingError {
    std::string description;
};

// The result refers into `call`, which must outlive it. A command that reads any parameter, even
// an optional one, goes through here and is refused when "params" is missing or is no object.
const json &params(const json &call) {
    const auto it = call.find("params");
    if (it == call.end() || !it->is_object()) throw DecodingError{"\"params\" is no object"};
    return *it;
}

// No conversion takes place: a width sent as the number 300 instead of the text "300" refuses the
// whole call. The error names the key and leaves out what the page sent.
QString required(const json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end()) throw DecodingError{std::string("missing \"") + key + "\""};
    if (!it->is_string()) throw DecodingError{std::string("\"") + key + "\" is no string"};
    return QString::fromStdString(it->get<std::string>());
}

// A value of the wrong type counts as missing and does not refuse the call, unlike in required().
std::optional<QString> optional(const json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// Text that is no plain integer, such as "300px", gives 500, and so does a number beyond 64 bits.
// A negative number is passed on as it is: "-20" gives -20.
qint64 sizeValue(const QString &text) {
    static const QRegularExpression pattern(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    if (!pattern.match(text).hasMatch()) return 500;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? value : 500;
}

void decodeParameters(JavascriptCall &call, const json &document) {
    using F = JavascriptFunction;
    switch (call.function) {
        case F::setTitle:
            call.text = required(params(document), "title");
            break;
        case F::canClose:
            // Only the exact text "true" sets the flag; "True" and "1" clear it.
            call.flag = required(params(document), "closeable") == QLatin1String("true");
            break;
        case F::forcePopup:
            call.flag = required(params(document), "setForce") == QLatin1String("true");
            break;
        case F::setSize: {
            const json &p = params(document);
            call.width = sizeValue(required(p, "width"));
            call.height = sizeValue(required(p, "height"));
            break;
        }
        case F::setWindowPosition:
            call.position = BannerPosition::fromString(required(params(document), "position"));
            break;
        case F::getSetting:
            call.text = required(params(document), "settingname");
            // The callback stands beside "params" in the call, not inside it.
            call.secondText = required(document, "callback");
            break;
        case F::setSetting: {
            const json &p = params(document);
            call.text = required(p, "settingname");
            call.secondText = required(p, "settingvalue");
            break;
        }
        case F::showPopup:
            call.text = required(params(document), "bannerName");
            break;
        case F::goUpgrade:
            call.text = optional(params(document), "upgradeReason").value_or(QString());
            break;
        case F::closePopup: {
            // A missing result means "ok", but one that is sent and not known means unknown:
            // "later" gives unknown, while "Cancel" is lowered first and gives cancel.
            const QString result =
                optional(params(document), "popupResult").value_or(QStringLiteral("ok"));
            call.result = bannerCloseReasonFromRawValue(result.toLower())
                              .value_or(BannerCloseReason::unknown);
            break;
        }
        case F::openURL:
        case F::openAuthURL:
            // Without an address the command still goes out, with an empty text for the delegate
            // to deal with.
            call.text = optional(params(document), "url").value_or(QString());
            break;
        // These read nothing, so they are accepted without a "params" object.
        case F::openMyAccount:
        case F::goLoginScreen:
        case F::disconnect:
            break;
    }
}

void logFailure(const std::string &description) {
    javascriptCallLog.error("Could not decode a banner function call with error: " +
                            QString::fromStdString(description));
}

}  // namespace

QString rawValue(JavascriptFunction function) {
    using F = JavascriptFunction;
    switch (function) {
        case F::setTitle:
            return QStringLiteral("setTitle");
        case F::canClose:
            return QStringLiteral("canClose");
        case F::forcePopup:
            return QStringLiteral("forcePopup");
        case F::setSize:
            return QStringLiteral("setSize");
        case F::getSetting:
            return QStringLiteral("getSetting");
        case F::setSetting:
            return QStringLiteral("setSetting");
        case F::showPopup:
            return QStringLiteral("showPopup");
        case F::goUpgrade:
            return QStringLiteral("goUpgrade");
        case F::closePopup:
            return QStringLiteral("closePopup");
        case F::openMyAccount:
            return QStringLiteral("openMyAccount");
        case F::goLoginScreen:
            return QStringLiteral("goLoginScreen");
        case F::openURL:
            return QStringLiteral("openURL");
        case F::openAuthURL:
            return QStringLiteral("openAuthURL");
        case F::setWindowPosition:
            return QStringLiteral("setWindowPosition");
        case F::disconnect:
            return QStringLiteral("disconnect");
    }
    return {};
}

std::optional<JavascriptCall> JavascriptCallFactory::factory(const QString &text) {
    // The page is web content: its text is held to the limits of any JSON from outside.
    const OutsideJson::Parsed parsed = OutsideJson::parse(text.toUtf8());
    if (!parsed) {
        logFailure(parsed.faultText().toStdString());
        return std::nullopt;
    }
    // A reference into `parsed`, which therefore has to live until the parameters are decoded.
    const json &document = *parsed.document;
    if (!document.is_object()) {
        logFailure("the call is no object");
        return std::nullopt;
    }
    JavascriptCall call;
    try {
        call.name = required(document, "func");
    } catch (const DecodingError &error) {
        logFailure(error.description);
        return std::nullopt;
    }
    // Both sides are lowered because the functions' own texts have mixed case: "OPENURL" and
    // "openURL" both become "openurl". No two functions share a lowered text, so the search finds
    // at most one without stopping early.
    const QString lowered = call.name.toLower();
    const JavascriptFunction *match = nullptr;
    for (const JavascriptFunction &function : kFunctions) {
        if (rawValue(function).toLower() == lowered) match = &function;
    }
    if (!match) return std::nullopt;
    call.function = *match;
    try {
        decodeParameters(call, document);
    } catch (const DecodingError &error) {
        logFailure(error.description);
        return std::nullopt;
    }
    return call;
}

// Relies on the factory having filled the fields that belong to `function`; the others still hold
// their defaults. A command built by hand must fill the same ones, since `text` is a title for one
// function and an address for another.
void JavascriptCall::execute(JSCallDelegate &delegate) const {
    using F = JavascriptFunction;
    switch (function) {
        case F::setTitle:
            return delegate.setTitle(text);
        case F::canClose:
            return delegate.canClose(flag);
        case F::forcePopup:
            return delegate.forcePopup(flag);
        case F::setSize:
            return delegate.setSize(width, height);
        case F::getSetting:
            return delegate.getSetting(text, secondText);
        case F::setSetting:
            return delegate.setSetting(text, secondText);
        case F::showPopup:
            return delegate.showPopup(text);
        case F::goUpgrade:
            return delegate.goUpgrade(text);
        case F::closePopup:
            return delegate.closePopup(result);
        case F::openMyAccount:
            return delegate.openMyAccount();
        case F::goLoginScreen:
            return delegate.goLoginScreen();
        case F::openURL:
            // Both address commands share one operation; the second argument says whether the user
            // is to be signed in on the way.
            return delegate.openUrl(text, false);
        case F::openAuthURL:
            return delegate.openUrl(text, true);
        case F::setWindowPosition:
            return delegate.setWindowPosition(position);
        case F::disconnect:
            return delegate.disconnect();
    }
}

// The name goes into the script unquoted, so it may hold nothing but identifiers and single dots:
// "alert(1)" fails at the bracket, "a..b" at the second dot, and an empty name has no first
// letter. The \z allows no line break at the end, which a plain $ would.
bool isScriptIdentifierPath(const QString &name) {
    static const QRegularExpression pattern(
        QStringLiteral("\\A[A-Za-z_$][A-Za-z0-9_$]*(\\.[A-Za-z_$][A-Za-z0-9_$]*)*\\z"));
    return name.size() <= 256 && pattern.match(name).hasMatch();
}

std::optional<QString> callbackScript(const QString &callbackName, const QString &value) {
    if (!isScriptIdentifierPath(callbackName)) return std::nullopt;
    // Dumping the value as JSON adds the quotes and escapes those inside, so the value stays one
    // string argument: the name onValue and the value a"b give onValue("a\"b").
    const std::string encoded = json(value.toStdString()).dump();
    return callbackName + QLatin1Char('(') + QString::fromStdString(encoded) + QLatin1Char(')');
}
