#pragma once

#include <QApplication>

#include <exception>

// Shows an exception that escapes an event handler in an error box, and lets
// the event loop go on.
class Application : public QApplication
{
    Q_OBJECT

public:
    Application(int &argc, char **argv);

    bool notify(QObject *destinataire, QEvent *evenement) override;

    static void montrerException(const std::exception_ptr &exception);
};
