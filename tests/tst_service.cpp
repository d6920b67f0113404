// Where libpq takes a named service from, typed after the database's name as
// a user may: the user's own service file, and on Windows the folder built
// into the shipped libpq, which only an administrator can write. A file
// planted where the build machine's folder would resolve on a Windows drive,
// which any user may create, must not choose the server.

#include "Outils.h"
#include "Sockets.h"
#include "Vocabulaire.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString service = QStringLiteral("tarvel_essai");
// The address the service names: reached only when the service is read.
const QString adresseDuService = QStringLiteral("127.0.0.2");

enum class Place { Utilisateur, Administrateur, AncienneConfiguration };

QString fichierServices(Place place)
{
    switch (place) {
    case Place::Utilisateur:
#ifdef _WIN32
        // libpq's own place for the user's files on Windows.
        return qEnvironmentVariable("APPDATA") + QStringLiteral("/postgresql/.pg_service.conf");
#else
        return qEnvironmentVariable("HOME") + QStringLiteral("/.pg_service.conf");
#endif
    case Place::Administrateur:
        // The folder built into the Windows libpq (scripts/windows/recettes/libpq.sh),
        // with the "postgresql" that PostgreSQL's build adds to it.
        return QStringLiteral("C:/Program Files/PostgreSQL/etc/postgresql/pg_service.conf");
    case Place::AncienneConfiguration:
#ifdef TARVEL_ANCIEN_SYSCONFDIR
        return QStringLiteral(TARVEL_ANCIEN_SYSCONFDIR "/pg_service.conf");
#else
        break;
#endif
    }
    return QString();
}

} // namespace

class TstService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void serviceNomme_data();
    void serviceNomme();

private:
    QTemporaryDir maison;
    QStringList plantes;
};

void TstService::initTestCase()
{
    outils::environnementPgPropre();
    // libpq's own defaults, which the clean environment points elsewhere.
    qunsetenv("PGSERVICEFILE");
    qunsetenv("PGSYSCONFDIR");
    QVERIFY(maison.isValid());
    qputenv("HOME", QFile::encodeName(maison.path()));
}

void TstService::cleanup()
{
    for (const QString &fichier : std::as_const(plantes))
        QFile::remove(fichier);
    plantes.clear();
}

void TstService::serviceNomme_data()
{
    QTest::addColumn<Place>("place");
    QTest::addColumn<bool>("lu");

    QTest::newRow("fichier de l'utilisateur") << Place::Utilisateur << true;
#ifdef _WIN32
    QTest::newRow("dossier de l'administrateur") << Place::Administrateur << true;
    QTest::newRow("ancien dossier de la machine de construction") << Place::AncienneConfiguration << false;
#endif
}

void TstService::serviceNomme()
{
    QFETCH(Place, place);
    QFETCH(bool, lu);

    const QString fichier = fichierServices(place);
    QVERIFY2(!QFile::exists(fichier), qPrintable(fichier + QStringLiteral(" exists already: not overwritten")));
    QVERIFY(QDir().mkpath(QFileInfo(fichier).path()));
    plantes.append(fichier);
    QVERIFY(outils::ecrireFichier(fichier, QStringLiteral("[%1]\nhost=%2\n").arg(service, adresseDuService).toUtf8()));

    TFPrinc fenetre;
    outils::remplir(fenetre, QString(), QString::number(sockets::portLibre()),
                    QStringLiteral("postgres service=") + service, QStringLiteral("u"), QString());
    outils::appuyerSurTester(fenetre);
    outils::attendreFinDuTest(fenetre, 20000);

    const QStringList lues = outils::messages(*outils::journal(fenetre));
    const QString journal = lues.join(QLatin1Char('\n'));
    if (lu) {
        QVERIFY2(lues.contains(outils::echecSondage), qPrintable(journal));
        QVERIFY2(journal.contains(adresseDuService), qPrintable(journal));
    } else {
        // libpq knows no such service: the string is refused at once.
        QVERIFY2(lues.contains(outils::echecImmediat), qPrintable(journal));
        QVERIFY2(!journal.contains(adresseDuService), qPrintable(journal));
    }
}

QTEST_MAIN(TstService)
#include "tst_service.moc"
