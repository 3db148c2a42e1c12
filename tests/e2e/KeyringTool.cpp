// Puts the client's token item into the session's keyring, or reads or removes it, through
// the client's own keychain layer, so the item is stored exactly as the client keeps it.
//     quorlin-e2e-keyring set SERVICE ACCOUNT PASSWORD
//     quorlin-e2e-keyring get SERVICE        prints the account; exit 1 when there is none
//     quorlin-e2e-keyring delete SERVICE
#include "api/client/Keychain.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/secretstore/SecretStore.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

namespace {

int run(const QStringList &args) {
    if (args.size() == 4 && args[0] == "set") {
        Keychain::setPassword(args[1], args[2], args[3]);
        Keychain::resetRequiresUserInteraction(args[1]);
        return Keychain::getPassword(args[1], args[2]) == args[3] ? 0 : 1;
    }
    if (args.size() == 2 && args[0] == "get") {
        const auto data = Keychain::getLoginData(args[1]);
        if (!data) return 1;
        std::printf("%s\n", qPrintable(data->username));
        return 0;
    }
    if (args.size() == 2 && args[0] == "delete") {
        Keychain::deleteItem(args[1]);
        return Keychain::hasLoginData(args[1]) ? 1 : 0;
    }
    std::fprintf(stderr,
                 "usage: quorlin-e2e-keyring set SERVICE ACCOUNT PASSWORD | get SERVICE | "
                 "delete SERVICE\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    LinuxPlatform::install();
    // The store answers only once it has read the keyring.
    int status = 1;
    SecretStore::shared().whenLoaded([&](const SecretOutcome &) {
        status = run(app.arguments().mid(1));
        app.quit();
    });
    app.exec();
    return status;
}
