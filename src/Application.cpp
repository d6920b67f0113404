#include "Application.h"
#include "CataloguesLibpq.h"

#include <QMessageBox>

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setApplicationVersion(QStringLiteral(TARVEL_VERSION));
    installerTraductionQt();
    orienterLibpqVersSesCatalogues(applicationDirPath());
}

// Outside any namespace: Q_INIT_RESOURCE declares a global function.
static bool chargerTraductionQt(QTranslator &traduction)
{
    // Embedded in a static library, whose resources nothing else pulls in.
    Q_INIT_RESOURCE(traductions);
    return traduction.load(QStringLiteral(":/traductions/qtbase_fr.qm"));
}

void Application::installerTraductionQt()
{
    // The translation is part of the program: failing to load it is a build
    // fault, which the French suite shows, not a reason to refuse to start.
    if (chargerTraductionQt(traductionQt))
        installTranslator(&traductionQt);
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
