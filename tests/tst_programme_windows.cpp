// The real tarvel.exe as a Windows user gets it: started from the unpacked
// zip with a tarvel.ini of the test's own beside it, on the native "windows"
// platform, and driven through its top-level window as the system sees it.
// Only the system's own folders are on its PATH, so a DLL missing from the
// zip shows here. With TARVEL_SUR_PLACE set, the program runs where it lies,
// with the test's tarvel.ini written beside it and left there: an installed
// program, as scripts/essai-installeur.sh runs testReussiDepuisLeFichier.

#include "Outils.h"
#include "Pairs.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <libpq-fe.h>

#include <windows.h>

namespace {

// The centre of "Tester" in the window's client area, at its stored place.
const QPoint centreTester(248 + 75 / 2, 141 + 25 / 2);

QString dossierSysteme()
{
    wchar_t systeme[MAX_PATH];
    wchar_t windows[MAX_PATH];
    GetSystemDirectoryW(systeme, MAX_PATH);
    GetWindowsDirectoryW(windows, MAX_PATH);
    return QString::fromWCharArray(systeme) + QLatin1Char(';') + QString::fromWCharArray(windows);
}

struct Recherche
{
    DWORD processus;
    HWND trouvee;
};

BOOL CALLBACK examiner(HWND fenetre, LPARAM parametre)
{
    auto *recherche = reinterpret_cast<Recherche *>(parametre);
    DWORD proprietaire = 0;
    GetWindowThreadProcessId(fenetre, &proprietaire);
    wchar_t titre[128] = {};
    GetWindowTextW(fenetre, titre, 128);
    if (proprietaire == recherche->processus && IsWindowVisible(fenetre)
        && QString::fromWCharArray(titre) == outils::titre) {
        recherche->trouvee = fenetre;
        return FALSE;
    }
    return TRUE;
}

HWND fenetreDe(const QProcess &programme)
{
    Recherche recherche{static_cast<DWORD>(programme.processId()), nullptr};
    EnumWindows(examiner, reinterpret_cast<LPARAM>(&recherche));
    return recherche.trouvee;
}

void cliquer(HWND fenetre, QPoint point)
{
    const LPARAM position = MAKELPARAM(point.x(), point.y());
    PostMessageW(fenetre, WM_MOUSEMOVE, 0, position);
    PostMessageW(fenetre, WM_LBUTTONDOWN, MK_LBUTTON, position);
    PostMessageW(fenetre, WM_LBUTTONUP, 0, position);
}

// Sessions that the server counted for a database: one more after a test
// that got through authentication. Read from another database, so that the
// reading itself is not counted.
int sessions(const outils::ServeurTest &serveur, const QString &base)
{
    const QByteArray chaine = QStringLiteral("hostaddr=%1 port=%2 dbname=postgres user=%3 password=%4")
                                  .arg(serveur.hote, serveur.port, serveur.utilisateur, serveur.motDePasse)
                                  .toUtf8();
    const outils::ConnexionLibpq lecture(PQconnectdb(chaine.constData()));
    int nombre = -1;
    if (PQstatus(lecture.get()) == CONNECTION_OK) {
        const QByteArray requete = "SELECT sessions FROM pg_stat_database WHERE datname = '"
                                   + base.toUtf8() + "'";
        PGresult *resultat = PQexec(lecture.get(), requete.constData());
        if (PQresultStatus(resultat) == PGRES_TUPLES_OK && PQntuples(resultat) == 1)
            nombre = QByteArray(PQgetvalue(resultat, 0, 0)).toInt();
        PQclear(resultat);
    }
    return nombre;
}

} // namespace

class TstProgrammeWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void testReussiDepuisLeFichier();
    void fermetureEnCoursDeTest();
    void demarrageSansEnnui_data();
    void demarrageSansEnnui();
    void sansLibpq();

private:
    void installer(const QStringList &sansFichiers = {});
    void ecrireIni(const QByteArray &contenu);
    void demarrer();
    HWND attendreFenetre();
    void fermerEtAttendreZero(HWND fenetre);

    outils::ServeurTest serveur;
    QDir archive;
    bool surPlace = false;
    std::unique_ptr<QTemporaryDir> dossier;
    QDir ici;
    QProcess programme;
};

void TstProgrammeWindows::initTestCase()
{
    outils::environnementPgPropre();
    serveur = outils::ServeurTest::lire();
    QVERIFY2(serveur.present(), "the throwaway server is not described in TARVEL_PG_INFO");
    archive = QFileInfo(qEnvironmentVariable("TARVEL_EXECUTABLE")).absoluteDir();
    QVERIFY2(archive.exists(QStringLiteral("tarvel.exe")), qPrintable(archive.path()));
    surPlace = qEnvironmentVariableIsSet("TARVEL_SUR_PLACE");
}

void TstProgrammeWindows::init()
{
    if (surPlace) {
        ici = archive;
        return;
    }
    dossier = std::make_unique<QTemporaryDir>();
    QVERIFY(dossier->isValid());
    ici.setPath(dossier->path());
}

void TstProgrammeWindows::cleanup()
{
    if (programme.state() != QProcess::NotRunning) {
        programme.kill();
        programme.waitForFinished(10000);
    }
    dossier.reset();
}

// A copy of the unpacked zip, so that each test has its own tarvel.ini.
void TstProgrammeWindows::installer(const QStringList &sansFichiers)
{
    if (surPlace) {
        QVERIFY2(sansFichiers.isEmpty(), "an installed program runs whole");
        return;
    }
    QDirIterator fichiers(archive.path(), QDir::Files, QDirIterator::Subdirectories);
    while (fichiers.hasNext()) {
        const QString source = fichiers.next();
        const QString relatif = archive.relativeFilePath(source);
        if (sansFichiers.contains(relatif))
            continue;
        const QString cible = ici.filePath(relatif);
        QDir().mkpath(QFileInfo(cible).path());
        QVERIFY(QFile::copy(source, cible));
    }
}

void TstProgrammeWindows::ecrireIni(const QByteArray &contenu)
{
    QFile ini(ici.filePath(QStringLiteral("tarvel.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(contenu);
}

void TstProgrammeWindows::demarrer()
{
    QProcessEnvironment environnement = QProcessEnvironment::systemEnvironment();
    // The native platform, and no DLL but the zip's and the system's.
    environnement.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environnement.remove(QStringLiteral("QT_PLUGIN_PATH"));
    environnement.remove(QStringLiteral("WINEPATH"));
    environnement.insert(QStringLiteral("PATH"), dossierSysteme());
    programme.setProcessEnvironment(environnement);
    programme.setProcessChannelMode(QProcess::ForwardedChannels);
    programme.start(ici.filePath(QStringLiteral("tarvel.exe")), {});
    QVERIFY2(programme.waitForStarted(20000), qPrintable(programme.errorString()));
}

HWND TstProgrammeWindows::attendreFenetre()
{
    HWND fenetre = nullptr;
    QElapsedTimer delai;
    delai.start();
    while (!(fenetre = fenetreDe(programme)) && programme.state() == QProcess::Running && delai.elapsed() < 30000)
        QTest::qWait(100);
    return fenetre;
}

void TstProgrammeWindows::fermerEtAttendreZero(HWND fenetre)
{
    // What the close box and Alt+F4 send.
    PostMessageW(fenetre, WM_CLOSE, 0, 0);
    QVERIFY(programme.waitForFinished(20000));
    QCOMPARE(programme.exitStatus(), QProcess::NormalExit);
    QCOMPARE(programme.exitCode(), 0);
}

void TstProgrammeWindows::testReussiDepuisLeFichier()
{
    installer();
    ecrireIni(QStringLiteral("[general]\r\nip=%1\r\nport=%2\r\nnomBase=%3\r\nnomUtilisateur=%4\r\nmotDePasse=%5\r\n")
                  .arg(serveur.hote, serveur.port, serveur.base, serveur.utilisateur, serveur.motDePasse)
                  .toUtf8());
    const int avant = sessions(serveur, serveur.base);
    QVERIFY(avant >= 0);

    demarrer();
    const HWND fenetre = attendreFenetre();
    QVERIFY2(fenetre, "no window titled as the program's");
    // The fields hold the file's values when the server lets the session in
    // under that user, on that database, with that password.
    cliquer(fenetre, centreTester);
    QTRY_VERIFY_WITH_TIMEOUT(sessions(serveur, serveur.base) > avant, 20000);
    fermerEtAttendreZero(fenetre);
}

void TstProgrammeWindows::fermetureEnCoursDeTest()
{
    outils::PairFaux pair(outils::Comportement::Muet);
    installer();
    ecrireIni(QStringLiteral("[general]\nip=127.0.0.1\nport=%1\nnomBase=b\nnomUtilisateur=u\n")
                  .arg(pair.serverPort())
                  .toUtf8());
    demarrer();
    const HWND fenetre = attendreFenetre();
    QVERIFY(fenetre);
    cliquer(fenetre, centreTester);
    // The peer holds the connection and says nothing: the test runs on.
    QTRY_VERIFY_WITH_TIMEOUT(pair.connexionsRecues > 0, 20000);
    QTest::qWait(500);
    QCOMPARE(programme.state(), QProcess::Running);
    fermerEtAttendreZero(fenetre);
}

void TstProgrammeWindows::demarrageSansEnnui_data()
{
    QTest::addColumn<bool>("avecIni");
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("fichierRetire");
    QTest::addColumn<bool>("tester");

    QTest::newRow("sans tarvel.ini") << false << QByteArray() << QString() << false;
    QTest::newRow("tarvel.ini illisible") << true << QByteArray("\xff\xfe\x00[\x00\xd8gen\r\n\x00=\xff", 15)
                                          << QString() << false;
    QTest::newRow("serveur injoignable")
        << true << QByteArray("[general]\nip=127.0.0.1\nport=1\nnomBase=b\nnomUtilisateur=u\n") << QString() << true;
    QTest::newRow("sans le style Windows") << false << QByteArray()
                                           << QStringLiteral("styles/qmodernwindowsstyle.dll") << false;
}

// What must not stop the program: it starts, shows its window, and a close
// ends it with 0.
void TstProgrammeWindows::demarrageSansEnnui()
{
    QFETCH(bool, avecIni);
    QFETCH(QByteArray, ini);
    QFETCH(QString, fichierRetire);
    QFETCH(bool, tester);

    installer(fichierRetire.isEmpty() ? QStringList() : QStringList{fichierRetire});
    if (avecIni)
        ecrireIni(ini);
    demarrer();
    const HWND fenetre = attendreFenetre();
    QVERIFY(fenetre);
    if (tester) {
        cliquer(fenetre, centreTester);
        QTest::qWait(1500);
        QCOMPARE(programme.state(), QProcess::Running);
    }
    fermerEtAttendreZero(fenetre);
}

// Without libpq.dll the system's loader refuses to start the program, as
// Linux's does without libpq.so: no window, no crash dialog, a failed start.
void TstProgrammeWindows::sansLibpq()
{
    installer({QStringLiteral("libpq.dll")});
    demarrer();
    QVERIFY(programme.waitForFinished(20000));
    QVERIFY(programme.exitCode() != 0);
}

QTEST_MAIN(TstProgrammeWindows)
#include "tst_programme_windows.moc"
