#pragma once

// What the suites share: the throwaway server's coordinates, a clean libpq
// environment, and a reading of the log pane as lines with their colours.

#include "MainForm.h"

#include <QColor>
#include <QFile>
#include <QLineEdit>
#include <QList>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextEdit>
#include <QtTest>

#include <cstdlib>

namespace outils {

// libpq reads PG* variables and ~/.pgpass; no test may depend on them.
inline void environnementPgPropre()
{
    const QStringList noms = QProcessEnvironment::systemEnvironment().keys();
    for (const QString &nom : noms) {
        if (nom.startsWith(QLatin1String("PG")))
            qunsetenv(nom.toLocal8Bit().constData());
    }
    qputenv("PGPASSFILE", "/nonexistent/tarvel-pgpass");
    qputenv("PGSERVICEFILE", "/nonexistent/tarvel-pg_service.conf");
    qputenv("PGSYSCONFDIR", "/nonexistent");
    // Nor the user's own TLS files (~/.postgresql, %APPDATA%\postgresql).
    qputenv("PGSSLCERT", "/nonexistent/tarvel-postgresql.crt");
    qputenv("PGSSLKEY", "/nonexistent/tarvel-postgresql.key");
    qputenv("PGSSLROOTCERT", "/nonexistent/tarvel-root.crt");
}

struct ServeurTest
{
    QString hote, port, base, utilisateur, motDePasse;
    // A database that pg_hba.conf rejects, the folder of the server's Unix
    // socket, and the server's own log.
    QString baseRefusee, dossierSockets, journalServeur;
    // A database open to TLS connections only, the certificate of the
    // authority that signed the server's, and one of an unrelated authority.
    QString baseTls, autorite, autreAutorite;

    // Written by the fixture that starts the throwaway server; its path comes
    // in TARVEL_PG_INFO.
    static ServeurTest lire()
    {
        ServeurTest serveur;
        QFile fichier(qEnvironmentVariable("TARVEL_PG_INFO"));
        if (!fichier.open(QIODevice::ReadOnly | QIODevice::Text))
            return serveur;
        while (!fichier.atEnd()) {
            const QString ligne = QString::fromUtf8(fichier.readLine()).trimmed();
            const QString valeur = ligne.section(QLatin1Char('='), 1);
            if (ligne.startsWith(QLatin1String("PGJ_HOTE=")))
                serveur.hote = valeur;
            else if (ligne.startsWith(QLatin1String("PGJ_PORT=")))
                serveur.port = valeur;
            else if (ligne.startsWith(QLatin1String("PGJ_BASE=")))
                serveur.base = valeur;
            else if (ligne.startsWith(QLatin1String("PGJ_UTILISATEUR=")))
                serveur.utilisateur = valeur;
            else if (ligne.startsWith(QLatin1String("PGJ_MOT_DE_PASSE=")))
                serveur.motDePasse = valeur;
            else if (ligne.startsWith(QLatin1String("PGJ_BASE_REFUSEE=")))
                serveur.baseRefusee = valeur;
            else if (ligne.startsWith(QLatin1String("PGJ_SOCKETS=")))
                serveur.dossierSockets = valeur;
            else if (ligne.startsWith(QLatin1String("PGJ_JOURNAL=")))
                serveur.journalServeur = valeur;
            else if (ligne.startsWith(QLatin1String("PGJ_BASE_TLS=")))
                serveur.baseTls = valeur;
            else if (ligne.startsWith(QLatin1String("PGJ_AUTORITE=")))
                serveur.autorite = valeur;
            else if (ligne.startsWith(QLatin1String("PGJ_AUTRE_AUTORITE=")))
                serveur.autreAutorite = valeur;
        }
        return serveur;
    }

    bool present() const { return !port.isEmpty(); }
};

template <typename T = QLineEdit>
T *controle(const QWidget &fenetre, const char *nom)
{
    T *trouve = fenetre.findChild<T *>(QLatin1String(nom));
    if (!trouve)
        qFatal("control %s not found", nom);
    return trouve;
}

inline QTextEdit *journal(const QWidget &fenetre)
{
    return controle<QTextEdit>(fenetre, "resultat");
}

inline void remplir(const QWidget &fenetre, const QString &ip, const QString &port, const QString &base,
                    const QString &utilisateur, const QString &motDePasse)
{
    controle(fenetre, "ip")->setText(ip);
    controle(fenetre, "port")->setText(port);
    controle(fenetre, "nomBase")->setText(base);
    controle(fenetre, "nomUtilisateur")->setText(utilisateur);
    controle(fenetre, "motDePasse")->setText(motDePasse);
}

// A press on "Tester", as the user makes it.
inline void appuyerSurTester(const QWidget &fenetre)
{
    QTest::mouseClick(controle<QPushButton>(fenetre, "tester"), Qt::LeftButton);
}

// Waits for the running test to end: its handle closed and "Tester" usable again.
inline void attendreFinDuTest(const TFPrinc &fenetre, int delaiMs)
{
    QTRY_VERIFY_WITH_TIMEOUT(!fenetre.testEnCours(), delaiMs);
    QVERIFY(controle<QPushButton>(fenetre, "tester")->isEnabled());
}

// One paragraph of the pane: a stamped line, or the continuation of the
// message above it.
struct Ligne
{
    QString horodatage;  // empty on a continuation
    QString message;     // the text after "] ", or the whole paragraph
    QColor couleur;      // of the paragraph's first character
    bool uneCouleur;     // every character has that colour

    bool operator==(const Ligne &autre) const = default;
};

inline QList<Ligne> lignes(const QTextEdit &pane)
{
    static const QRegularExpression estampille(QStringLiteral("^\\[([^\\]]*)\\] "));
    QList<Ligne> resultat;
    for (QTextBlock bloc = pane.document()->begin(); bloc.isValid(); bloc = bloc.next()) {
        Ligne ligne{QString(), bloc.text(), QColor(), true};
        bool premier = true;
        for (auto fragment = bloc.begin(); !fragment.atEnd(); ++fragment) {
            const QColor couleur = fragment.fragment().charFormat().foreground().color();
            if (premier)
                ligne.couleur = couleur;
            else if (couleur != ligne.couleur)
                ligne.uneCouleur = false;
            premier = false;
        }
        const QRegularExpressionMatch m = estampille.match(ligne.message);
        if (m.hasMatch()) {
            ligne.horodatage = m.captured(1);
            ligne.message = ligne.message.mid(m.capturedLength());
        }
        resultat.append(ligne);
    }
    if (resultat.size() == 1 && resultat.first().message.isEmpty() && resultat.first().horodatage.isEmpty())
        resultat.clear();
    return resultat;
}

// The messages alone, stamps dropped; continuation lines included.
inline QStringList messages(const QTextEdit &pane)
{
    QStringList textes;
    for (const Ligne &ligne : lignes(pane))
        textes.append(ligne.message);
    return textes;
}

inline QString texteJournal(const QTextEdit &pane)
{
    return pane.toPlainText();
}

} // namespace outils

// QtTest prints these when a comparison fails.
namespace QTest {
template <>
inline char *toString(const outils::Ligne &ligne)
{
    return qstrdup(QStringLiteral("[%1] %2 (%3%4)")
                       .arg(ligne.horodatage, ligne.message, ligne.couleur.name(),
                            ligne.uneCouleur ? QString() : QStringLiteral(", mixed"))
                       .toUtf8()
                       .constData());
}
} // namespace QTest
