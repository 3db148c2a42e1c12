/*
 * Returns the build's own values, macros that must be string literals because QStringLiteral
 * builds constant data from them.
 */
#include "platform/bundle/Bundle.h"

#include "BuildInfo.h"

QString Bundle::name() {
    return QStringLiteral(QUORLIN_BUNDLE_NAME);
}
QString Bundle::version() {
    return QStringLiteral(QUORLIN_BUNDLE_VERSION);
}
QString Bundle::build() {
    return QStringLiteral(QUORLIN_BUNDLE_BUILD);
}
QString Bundle::identifier() {
    return QStringLiteral(QUORLIN_BUNDLE_IDENTIFIER);
}
