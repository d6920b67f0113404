#pragma once

// Ends a start-up measure where the user's part begins: once the window has
// been painted for the first time, it is closed, and with it the program.
// On the way it marks when the platform first exposed the window (the server
// mapped it, on X) and when the window was first painted.

#include "Jalons.h"

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <QWindow>

class FermetureApresAffichage : public QObject
{
public:
    explicit FermetureApresAffichage(QWidget &fenetre) : fenetre(fenetre)
    {
        fenetre.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *objet, QEvent *evenement) override
    {
        // The native window exists once the widget is being shown, before the
        // platform is asked to show it.
        if (objet == &fenetre && evenement->type() == QEvent::Show && fenetre.windowHandle())
            fenetre.windowHandle()->installEventFilter(this);
        if (objet == fenetre.windowHandle() && evenement->type() == QEvent::Expose && fenetre.windowHandle()->isExposed()) {
            fenetre.windowHandle()->removeEventFilter(this);
            bench::jalon("exposition");
        }
        if (objet == &fenetre && evenement->type() == QEvent::Paint) {
            fenetre.removeEventFilter(this);
            bench::jalon("premier-affichage");
            // After the paint itself and whatever was queued during it, the
            // program's own follow-up of its first frame (the window icon)
            // included: the close is queued one turn of the loop later.
            QTimer::singleShot(0, &fenetre, [this] { QTimer::singleShot(0, &fenetre, &QWidget::close); });
        }
        return false;
    }

private:
    QWidget &fenetre;
};
