// The banner process: shows one web banner for the tray program, which starts it with a pipe
// on each of its standard input and output, and ends with that banner.
#include "app/banner/view/BannerProgram.h"
#include "platform/bundle/Bundle.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>

int main(int argc, char **argv) {
    // The line to the tray is moved aside: whatever else writes to the standard output (the
    // log's console, the web engine) must not enter it, and the web engine's helper processes
    // must not inherit it.
    const int input = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    const int output = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (input < 0 || output < 0) return 2;
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nothing >= 0) {
        ::dup2(nothing, STDIN_FILENO);
        ::close(nothing);
    }
    // A tray that has gone shows as a failed write, not as a signal.
    ::signal(SIGPIPE, SIG_IGN);

    // The web engine shares its drawing contexts with the widgets.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorlin-banner"));
    QApplication::setApplicationDisplayName(Bundle::name());
    QApplication::setQuitOnLastWindowClosed(false);
    BannerProgram program(input, output);
    return application.exec();
}
