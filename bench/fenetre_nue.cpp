// The yardstick for the program's start-up: a plain Qt window with the same
// fourteen controls in the same places, with libpq loaded, and nothing else.
// It marks the same milestones and closes itself once painted, like the
// measured program.

#include "FermetureApresAffichage.h"
#include "Vocabulaire.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <libpq-fe.h>

#include <cstdio>

namespace {

void creerControles(QWidget &fenetre)
{
    auto *disposition = new QVBoxLayout(&fenetre);
    disposition->setSpacing(0);
    disposition->setContentsMargins(0, 0, 0, 0);

    auto *panneau = new QFrame;
    panneau->setFixedHeight(169);
    panneau->setFrameShape(QFrame::NoFrame);
    disposition->addWidget(panneau);

    const struct { const char *libelle; int gauche, haut, largeur; } libelles[] = {
        {"Adresse IP :", 183, 11, 59},
        {"Port :", 215, 38, 27},
        {"Nom de la base :", 162, 65, 80},
        {"Nom d'utilisateur :", 156, 92, 86},
        {"Mot de passe :", 171, 119, 71},
    };
    int haut = 8;
    for (const auto &ligne : libelles) {
        auto *libelle = new QLabel(QString::fromUtf8(ligne.libelle), panneau);
        libelle->setGeometry(ligne.gauche, ligne.haut, ligne.largeur, 13);
        libelle->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto *champ = new QLineEdit(panneau);
        champ->setGeometry(248, haut, 200, 21);
        libelle->setBuddy(champ);
        haut += 27;
    }
    auto *tester = new QPushButton(QStringLiteral("Tester"), panneau);
    tester->setGeometry(248, 141, 75, 25);
    auto *effacer = new QPushButton(QStringLiteral("Effacer"), panneau);
    effacer->setGeometry(329, 141, 75, 25);

    auto *marge = new QVBoxLayout;
    marge->setContentsMargins(3, 3, 3, 3);
    marge->addWidget(new QTextEdit);
    disposition->addLayout(marge);
}

} // namespace

int main(int argc, char *argv[])
{
    bench::jalon("main");
    QApplication application(argc, argv);
    // A call into libpq, so that the library is loaded and bound as in the program.
    if (PQlibVersion() <= 0)
        std::fprintf(stderr, "fenetre_nue : libpq absente\n");
    bench::jalon("application");
    QWidget fenetre;
    fenetre.resize(554, 419);
    fenetre.setWindowTitle(outils::titre);
    creerControles(fenetre);
    bench::jalon("fenetre");
    FermetureApresAffichage fermeture(fenetre);
    fenetre.show();
    bench::jalon("show");
    return QApplication::exec();
}
