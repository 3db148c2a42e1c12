// The anchor of the banner memory benchmark: the least program that shows a web page, a
// QWebEngineView loading the address it is given, in a 500 × 400 window.
#include <QApplication>
#include <QUrl>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineView>

int main(int argc, char **argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    if (argc < 2) return 2;
    QWebEngineView view;
    QObject::connect(view.page(), &QWebEnginePage::certificateError,
                     [](const QWebEngineCertificateError &error) {
                         // Loopback only, the fake service's own authority.
                         QWebEngineCertificateError answer = error;
                         answer.acceptCertificate();
                     });
    view.resize(500, 400);
    view.show();
    view.load(QUrl(QString::fromLocal8Bit(argv[1])));
    return QApplication::exec();
}
