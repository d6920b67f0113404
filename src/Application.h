#pragma once

#include <QApplication>
#include <QTranslator>

#include <exception>

// Shows an exception that escapes an event handler in an error box, and lets
// the event loop go on. Speaks French from the start, Qt's own texts included.
class Application : public QApplication
{
    Q_OBJECT

public:
    Application(int &argc, char **argv);

    bool notify(QObject *destinataire, QEvent *evenement) override;

    static void montrerException(const std::exception_ptr &exception);

private:
    void installerTraductionQt();

    QTranslator traductionQt;
};
