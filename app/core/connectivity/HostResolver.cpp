/*
 * Wraps Qt's asynchronous host lookup behind the resolver interface and reduces its result to a
 * list of addresses or nothing. The kind of error is dropped, so callers learn only that the
 * lookup failed.
 */
#include "app/core/connectivity/HostResolver.h"

#include <QCoreApplication>
#include <QHostInfo>

namespace {

// Qt resolves on its own threads and answers on the main thread's event loop.
class SystemHostResolver final : public HostResolver {
public:
    void lookup(const QString &host, Completion onCompletion) override {
        QHostInfo::lookupHost(host, QCoreApplication::instance(),
                              [onCompletion = std::move(onCompletion)](const QHostInfo &info) {
                                  if (info.error() != QHostInfo::NoError) {
                                      onCompletion(std::nullopt);
                                      return;
                                  }
                                  onCompletion(info.addresses());
                              });
    }
};

}  // namespace

HostResolver &HostResolver::system() {
    // Built on the first call and shared by later callers, who must not delete it.
    static SystemHostResolver resolver;
    return resolver;
}
