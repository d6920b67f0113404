#include "Application.h"

#include <QMessageBox>

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv)
{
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
    // The text is shown as it came: a message that looks like markup must not
    // be rendered as such.
    QMessageBox boite(QMessageBox::Critical, QApplication::applicationName(), QString(), QMessageBox::Ok,
                      QApplication::activeWindow());
    boite.setTextFormat(Qt::PlainText);
    boite.setText(message);
    boite.exec();
}
