// A banner page's message (untrusted web content) gives a command or none, and a command's
// callback is only ever called back as an identifier path with one JSON string.
#include "app/banner/JavascriptCall.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>

namespace {

// The script must be `name("...")` exactly, the argument one JSON string that reads back as
// the value: nothing a page chose can end the call and start a statement of its own.
void checkCallback(const QString &name, const QString &value) {
    const std::optional<QString> script = callbackScript(name, value);
    if (!script) {
        if (isScriptIdentifierPath(name)) std::abort();
        return;
    }
    if (!isScriptIdentifierPath(name)) std::abort();
    if (!script->startsWith(name + QLatin1Char('(')) || !script->endsWith(QLatin1Char(')'))) {
        std::abort();
    }
    const QString argument = script->mid(name.size() + 1, script->size() - name.size() - 2);
    const auto parsed = nlohmann::json::parse(argument.toStdString(), nullptr, false);
    if (!parsed.is_string()) std::abort();
    if (QString::fromStdString(parsed.get<std::string>()) !=
        QString::fromStdString(value.toStdString())) {
        std::abort();
    }
}

class Recorder final : public JSCallDelegate {
public:
    int calls = 0;
    void setTitle(const QString &) override { ++calls; }
    void canClose(bool) override { ++calls; }
    void forcePopup(bool) override { ++calls; }
    void setSize(qint64, qint64) override { ++calls; }
    void getSetting(const QString &setting, const QString &callbackName) override {
        ++calls;
        checkCallback(callbackName, setting);
    }
    void setSetting(const QString &, const QString &) override { ++calls; }
    void showPopup(const QString &) override { ++calls; }
    void goUpgrade(const QString &) override { ++calls; }
    void closePopup(BannerCloseReason) override { ++calls; }
    void openMyAccount() override { ++calls; }
    void goLoginScreen() override { ++calls; }
    void openUrl(const QString &, bool) override { ++calls; }
    void setWindowPosition(const BannerPosition &) override { ++calls; }
    void disconnect() override { ++calls; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const std::optional<JavascriptCall> call = JavascriptCallFactory::factory(text)) {
        Recorder recorder;
        call->execute(recorder);
        if (recorder.calls != 1) std::abort();
        checkCallback(call->secondText, call->text);
    }
    // The same bytes as a callback name, split at the first newline into name and value.
    const qsizetype newline = text.indexOf(QLatin1Char('\n'));
    checkCallback(text.left(newline), newline < 0 ? QString() : text.mid(newline + 1));
    return 0;
}
