#pragma once

// Ends a start-up measure where the user's part begins: once the window has
// been painted for the first time, it is closed, and with it the program.
// The instant of that paint goes to the standard output, on the monotonic
// clock that the launcher reads too.

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>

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
        if (objet == &fenetre && evenement->type() == QEvent::Paint) {
            fenetre.removeEventFilter(this);
            const auto instant = std::chrono::steady_clock::now().time_since_epoch();
            std::printf("premier-affichage %lld\n",
                        static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(instant).count()));
            std::fflush(stdout);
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
