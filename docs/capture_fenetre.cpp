// Draws the real main window with sample values and a sample log, and saves
// it as a PNG: the screenshots of the documentation, under whatever colour
// scheme and fonts the platform gives. Nothing connects anywhere.
//   capture_fenetre FICHIER.png

#include "MainForm.h"

#include <QApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QTimer>

#include <clocale>
#include <cstdio>

namespace {

bool remplir(TFPrinc &fenetre, const char *nom, const QString &texte)
{
    auto *champ = fenetre.findChild<QLineEdit *>(QString::fromLatin1(nom));
    if (champ == nullptr) {
        std::fprintf(stderr, "capture_fenetre : champ %s introuvable\n", nom);
        return false;
    }
    champ->setText(texte);
    return true;
}

// A test refused for its password, then a successful one, as the program
// writes them, without a server: every colour of the log.
void journalExemple(TFPrinc &fenetre)
{
    const QString echo = QStringLiteral("Chaine de connexion : ") + fenetre.chaineConnexion(true);
    fenetre.ecrireJournal(echo, clBlack);
    fenetre.ecrireJournal(QStringLiteral("Connexion en cours..."), clMaroon);
    fenetre.ecrireJournal(QStringLiteral("Attente d'une réponse du serveur..."), clMaroon);
    fenetre.ecrireJournal(QStringLiteral("La connexion a échoué."), clRed);
    fenetre.ecrireJournal(QStringLiteral("connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  "
                                         "password authentication failed for user \"postgres\"\n"),
                          clRed);
    fenetre.ecrireJournal(echo, clBlack);
    fenetre.ecrireJournal(QStringLiteral("Connexion en cours..."), clMaroon);
    fenetre.ecrireJournal(QStringLiteral("Attente d'une réponse du serveur..."), clMaroon);
    fenetre.ecrireJournal(QStringLiteral("La connexion est établie."), clGreen);
}

} // namespace

int main(int argc, char *argv[])
{
    std::setlocale(LC_ALL, "");
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage : capture_fenetre FICHIER.png\n");
        return 2;
    }
    const QString fichier = QString::fromLocal8Bit(argv[1]);

    TFPrinc fenetre;
    FPrinc = &fenetre;
    const bool rempli = remplir(fenetre, "ip", QStringLiteral("127.0.0.1"))
                     && remplir(fenetre, "port", QStringLiteral("5432"))
                     && remplir(fenetre, "nomBase", QStringLiteral("postgres"))
                     && remplir(fenetre, "nomUtilisateur", QStringLiteral("postgres"))
                     && remplir(fenetre, "motDePasse", QStringLiteral("exemple"));
    if (!rempli)
        return 1;
    journalExemple(fenetre);
    fenetre.show();

    int code = 0;
    // Once the loop runs the window has been laid out and painted.
    QTimer::singleShot(0, &fenetre, [&] {
        if (!fenetre.grab().save(fichier, "PNG")) {
            std::fprintf(stderr, "capture_fenetre : impossible d'écrire %s\n", argv[1]);
            code = 1;
        }
        QApplication::quit();
    });
    QApplication::exec();
    FPrinc = nullptr;
    return code;
}
