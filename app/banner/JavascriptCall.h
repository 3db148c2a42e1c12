#pragma once

#include "app/banner/BannerVocabulary.h"

#include <QString>
#include <optional>

// The commands a banner page may send, by name.
enum class JavascriptFunction {
    setTitle,
    canClose,
    forcePopup,
    setSize,
    getSetting,
    setSetting,
    showPopup,
    goUpgrade,
    closePopup,
    openMyAccount,
    goLoginScreen,
    openURL,
    openAuthURL,
    setWindowPosition,
    disconnect,
};

QString rawValue(JavascriptFunction function);

// What a banner page can make its window do. A banner window carries the commands out.
class JSCallDelegate {
public:
    virtual ~JSCallDelegate() = default;
    virtual void setTitle(const QString &title) = 0;
    virtual void canClose(bool closeable) = 0;
    virtual void forcePopup(bool force) = 0;
    virtual void setSize(qint64 width, qint64 height) = 0;
    virtual void getSetting(const QString &setting, const QString &callbackName) = 0;
    virtual void setSetting(const QString &name, const QString &value) = 0;
    virtual void showPopup(const QString &bannerName) = 0;
    virtual void goUpgrade(const QString &reason) = 0;
    virtual void closePopup(BannerCloseReason result) = 0;
    virtual void openMyAccount() = 0;
    virtual void goLoginScreen() = 0;
    virtual void openUrl(const QString &url, bool auth) = 0;
    virtual void setWindowPosition(const BannerPosition &position) = 0;
    virtual void disconnect() = 0;
};

// One decoded command of a banner page: {"func": name, "params": {...}, "callback": name}.
// The name is matched in any case; every parameter read must be a JSON string.
struct JavascriptCall {
    JavascriptFunction function = JavascriptFunction::setTitle;
    // "func" as sent.
    QString name;
    // title, setting name, banner name, upgrade reason or address.
    QString text;
    // setting value, or the callback of "getSetting".
    QString secondText;
    bool flag = false;
    qint64 width = 500;
    qint64 height = 500;
    BannerPosition position;
    BannerCloseReason result = BannerCloseReason::ok;

    // Calls exactly one operation of the delegate, once.
    void execute(JSCallDelegate &delegate) const;
};

class JavascriptCallFactory final {
public:
    JavascriptCallFactory() = delete;
    // None for a text that makes no command; a malformed call is logged, an unknown name not.
    static std::optional<JavascriptCall> factory(const QString &json);
};

// True for a dotted path of plain script identifiers ("app.banner.onValue"): only such a
// name from a page is ever called back.
bool isScriptIdentifierPath(const QString &name);
// The script that hands `value` to the page function `callbackName`, the value as a JSON
// string; none when the name is no identifier path.
std::optional<QString> callbackScript(const QString &callbackName, const QString &value);
