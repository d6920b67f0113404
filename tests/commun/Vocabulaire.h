#pragma once

// The program's own words that the suites and the benchmarks look for.

#include <QSize>
#include <QString>

namespace outils {

inline const QString titre = QStringLiteral("Testeur de connexion PostgreSQL");
// The window's first size while the platform's font fits the stored places.
inline const QSize tailleEnregistree(554, 419);

inline const QString succes = QStringLiteral("La connexion est établie.");
// A failure that libpq reports at once, and one that a later poll reports.
inline const QString echecImmediat = QStringLiteral("La connexion a échouée.");
inline const QString echecSondage = QStringLiteral("La connexion a échoué.");

inline constexpr const char *nomsChamps[] = {"ip", "port", "nomBase", "nomUtilisateur", "motDePasse"};

// The first line of a test: the string given to libpq, password masked.
inline const QString debutEcho = QStringLiteral("Chaine de connexion : ");

inline QString echo(const QString &hote, const QString &port, const QString &base, const QString &utilisateur)
{
    return debutEcho
         + QStringLiteral("hostaddr=%1 port=%2 dbname=%3 user=%4 password=********").arg(hote, port, base, utilisateur);
}

} // namespace outils
