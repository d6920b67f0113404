#include "Application.h"

#include <QMessageBox>

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("tarvel"));
    setApplicationVersion(QStringLiteral(TARVEL_VERSION));
}

bool Application::notify(QObject *destinataire, QEvent *evenement)
{
    try {
        return QApplication::notify(destinataire, evenement);
    } catch (...) {
        montrerException(std::current_exception());
        return false;
    }
}

void Application::montrerException(const std::exception_ptr &exception)
{
    QString message;
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception &erreur) {
        message = QString::fromLocal8Bit(erreur.what());
    } catch (...) {
        // Whatever carries no text of its own is shown with an empty message.
    }
    QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationName(), message);
}
