// The connection test through the real window and the real libpq: against
// the throwaway PostgreSQL server, and against peers on loopback that behave
// as no healthy server does.

#include "MainForm.h"
#include "Outils.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

using outils::controle;

namespace {

constexpr int delaiFin = 20000;

const QString succes = QStringLiteral("La connexion est établie.");
const QString echecImmediat = QStringLiteral("La connexion a échouée.");
const QString echecSondage = QStringLiteral("La connexion a échoué.");

// Measures the longest gap between ticks of a 5 ms timer: what the user
// feels as a frozen window.
class Metronome
{
public:
    Metronome()
    {
        battement.setTimerType(Qt::PreciseTimer);
        QObject::connect(&battement, &QTimer::timeout, [this] {
            plusLongEcart = std::max(plusLongEcart, depuis.restart());
        });
        depuis.start();
        battement.start(5);
    }
    qint64 ecartMaximalMs() const { return plusLongEcart; }

private:
    QTimer battement;
    QElapsedTimer depuis;
    qint64 plusLongEcart = 0;
};

// A port on which nothing listens.
quint16 portLibre()
{
    QTcpServer ecoute;
    if (!ecoute.listen(QHostAddress::LocalHost))
        qFatal("no free port");
    return ecoute.serverPort();
}

// A listener whose accept queue is full, so that the kernel drops further
// connection requests: a connect() to it never completes, like one to a
// server behind a firewall that drops packets.
class EcouteSaturee
{
public:
    EcouteSaturee()
    {
        ecoute = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in adresse{};
        adresse.sin_family = AF_INET;
        adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(ecoute, reinterpret_cast<sockaddr *>(&adresse), sizeof adresse) != 0 || listen(ecoute, 0) != 0)
            qFatal("listen failed");
        socklen_t longueur = sizeof adresse;
        getsockname(ecoute, reinterpret_cast<sockaddr *>(&adresse), &longueur);
        port = ntohs(adresse.sin_port);
        // Fill the queue until a connection request stays unanswered.
        for (int i = 0; i < 8; ++i) {
            const int client = socket(AF_INET, SOCK_STREAM, 0);
            fcntl(client, F_SETFL, O_NONBLOCK);
            ::connect(client, reinterpret_cast<sockaddr *>(&adresse), sizeof adresse);
            clients.push_back(client);
        }
    }
    ~EcouteSaturee()
    {
        for (int client : clients)
            close(client);
        close(ecoute);
    }
    quint16 port = 0;

private:
    int ecoute = -1;
    std::vector<int> clients;
};

enum class Comportement { Muet, Charabia, Raccroche };

// A peer that accepts connections and then behaves as told.
class PairFaux : public QTcpServer
{
public:
    explicit PairFaux(Comportement comportement) : comportement(comportement)
    {
        connect(this, &QTcpServer::newConnection, this, &PairFaux::accueillir);
        if (!listen(QHostAddress::LocalHost))
            qFatal("listen failed");
    }
    int connexionsRecues = 0;
    std::vector<QTcpSocket *> ouvertes;

private:
    void accueillir()
    {
        while (QTcpSocket *client = nextPendingConnection()) {
            ++connexionsRecues;
            ouvertes.push_back(client);
            switch (comportement) {
            case Comportement::Muet:
                break;
            case Comportement::Charabia:
                connect(client, &QTcpSocket::readyRead, client, [client] {
                    client->readAll();
                    client->write("garbage from a peer that is no server\n");
                });
                break;
            case Comportement::Raccroche:
                client->close();
                break;
            }
        }
    }
    Comportement comportement;
};

} // namespace

class TestConnexionPostgres : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void serveurReel_data();
    void serveurReel();
    void portFerme();
    void pairsDefaillants_data();
    void pairsDefaillants();
    void pairMuetNeFigePasLaFenetre();
    void poigneeDeMainSansFin();
    void saisiesQuelconques_data();
    void saisiesQuelconques();

private:
    QStringList messages() const { return outils::messages(*outils::journal(*fenetre)); }
    void verifierFinEnRouge(const QString &extrait);

    outils::ServeurTest serveur;
    std::unique_ptr<TFPrinc> fenetre;
};

void TestConnexionPostgres::initTestCase()
{
    outils::environnementPgPropre();
    serveur = outils::ServeurTest::lire();
    QVERIFY2(serveur.present(), "TARVEL_PG_INFO names no running server");
}

void TestConnexionPostgres::init()
{
    fenetre = std::make_unique<TFPrinc>();
    fenetre->show();
    QVERIFY(QTest::qWaitForWindowExposed(fenetre.get()));
}

void TestConnexionPostgres::cleanup()
{
    fenetre.reset();
}

// A failed poll ends with the French line, then libpq's own text, both red.
void TestConnexionPostgres::verifierFinEnRouge(const QString &extrait)
{
    const QList<outils::Ligne> lignes = outils::lignes(*outils::journal(*fenetre));
    int indice = -1;
    for (int i = 0; i < lignes.size(); ++i) {
        if (lignes[i].message == echecSondage)
            indice = i;
    }
    QVERIFY2(indice >= 0, qPrintable(messages().join('\n')));
    QCOMPARE(lignes[indice].couleur, clRed);
    QVERIFY(indice + 1 < lignes.size());
    QString erreur;
    for (int i = indice + 1; i < lignes.size(); ++i) {
        QCOMPARE(lignes[i].couleur, clRed);
        QCOMPARE(lignes[i].horodatage.isEmpty(), i > indice + 1);
        erreur += lignes[i].message + QLatin1Char('\n');
    }
    QVERIFY2(erreur.contains(extrait), qPrintable(erreur));
}

void TestConnexionPostgres::serveurReel_data()
{
    QTest::addColumn<QString>("motDePasse");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("erreurAttendue");

    QTest::newRow("succès avec scram-sha-256") << QString() << QString() << QString();
    QTest::newRow("mauvais mot de passe") << "pas-le-bon" << QString() << "password authentication failed";
    QTest::newRow("base inconnue") << QString() << "base_qui_n_existe_pas" << "does not exist";
}

void TestConnexionPostgres::serveurReel()
{
    QFETCH(QString, motDePasse);
    QFETCH(QString, base);
    QFETCH(QString, erreurAttendue);
    if (motDePasse.isEmpty())
        motDePasse = serveur.motDePasse;
    if (base.isEmpty())
        base = serveur.base;
    outils::remplir(*fenetre, serveur.hote, serveur.port, base, serveur.utilisateur, motDePasse);

    outils::appuyerSurTester(*fenetre);
    outils::attendreFinDuTest(*fenetre, delaiFin);

    const QList<outils::Ligne> lignes = outils::lignes(*outils::journal(*fenetre));
    QVERIFY(lignes.size() >= 3);
    QCOMPARE(lignes[0].message, QStringLiteral("Chaine de connexion : hostaddr=%1 port=%2 dbname=%3 user=%4 password=********")
                                    .arg(serveur.hote, serveur.port, base, serveur.utilisateur));
    QCOMPARE(lignes[0].couleur, clBlack);
    QCOMPARE(lignes[1].couleur, clMaroon);
    QVERIFY(!outils::journal(*fenetre)->toPlainText().contains(motDePasse));
    if (erreurAttendue.isEmpty()) {
        QCOMPARE(lignes.last().message, succes);
        QCOMPARE(lignes.last().couleur, clGreen);
    } else {
        verifierFinEnRouge(erreurAttendue);
    }
}

// On loopback the refusal comes during the start call itself, which libpq
// reports as a failed status at once.
void TestConnexionPostgres::portFerme()
{
    outils::remplir(*fenetre, "127.0.0.1", QString::number(portLibre()), "tarvel", "tarvel", "x");
    outils::appuyerSurTester(*fenetre);
    outils::attendreFinDuTest(*fenetre, delaiFin);

    const QStringList obtenus = messages();
    QVERIFY2(obtenus.last() == echecImmediat || obtenus.join('\n').contains("Connection refused"),
             qPrintable(obtenus.join('\n')));
}

void TestConnexionPostgres::pairsDefaillants_data()
{
    QTest::addColumn<int>("comportement");
    QTest::addColumn<QString>("erreurAttendue");
    QTest::newRow("pair qui répond du charabia") << int(Comportement::Charabia) << "invalid response";
    QTest::newRow("pair qui raccroche") << int(Comportement::Raccroche) << "closed the connection";
}

void TestConnexionPostgres::pairsDefaillants()
{
    QFETCH(int, comportement);
    QFETCH(QString, erreurAttendue);
    PairFaux pair(static_cast<Comportement>(comportement));
    outils::remplir(*fenetre, "127.0.0.1", QString::number(pair.serverPort()), "tarvel", "tarvel", "x");

    outils::appuyerSurTester(*fenetre);
    outils::attendreFinDuTest(*fenetre, delaiFin);

    QVERIFY(pair.connexionsRecues >= 1);
    verifierFinEnRouge(erreurAttendue);
}

// The peer serves on this very thread: if the window blocked inside libpq,
// the peer could not even accept.
void TestConnexionPostgres::pairMuetNeFigePasLaFenetre()
{
    PairFaux pair(Comportement::Muet);
    outils::remplir(*fenetre, "127.0.0.1", QString::number(pair.serverPort()), "tarvel", "tarvel", "x");
    Metronome metronome;

    outils::appuyerSurTester(*fenetre);
    QTRY_COMPARE_WITH_TIMEOUT(pair.connexionsRecues, 1, 5000);
    QTest::qWait(1500);

    QVERIFY(fenetre->testEnCours());
    QVERIFY2(metronome.ecartMaximalMs() < 100, qPrintable(QString::number(metronome.ecartMaximalMs())));
    const QStringList pendant = messages();
    QVERIFY(!pendant.contains(succes) && !pendant.contains(echecSondage));

    QElapsedTimer fermeture;
    fermeture.start();
    QVERIFY(fenetre->close());
    QVERIFY(fermeture.elapsed() < 100);
    QVERIFY(!fenetre->testEnCours());
    QTRY_VERIFY_WITH_TIMEOUT(pair.ouvertes.front()->state() == QAbstractSocket::UnconnectedState
                                 || pair.ouvertes.front()->waitForReadyRead(10) == false,
                             3000);
    QCOMPARE(messages(), pendant);
}

// A connect() that never completes: polling libpq before its socket is
// writable would block the window until the kernel gives up.
void TestConnexionPostgres::poigneeDeMainSansFin()
{
    EcouteSaturee ecoute;
    outils::remplir(*fenetre, "127.0.0.1", QString::number(ecoute.port), "tarvel", "tarvel", "x");
    Metronome metronome;

    outils::appuyerSurTester(*fenetre);
    QTest::qWait(1500);

    QVERIFY(fenetre->testEnCours());
    QVERIFY2(metronome.ecartMaximalMs() < 100, qPrintable(QString::number(metronome.ecartMaximalMs())));
    QCOMPARE(messages().last(), QString("Connexion en cours..."));

    QElapsedTimer fermeture;
    fermeture.start();
    QVERIFY(fenetre->close());
    QVERIFY(fermeture.elapsed() < 100);
    QVERIFY(!fenetre->testEnCours());
}

void TestConnexionPostgres::saisiesQuelconques_data()
{
    QTest::addColumn<QStringList>("champs");

    QTest::newRow("cinq champs vides") << QStringList{"", "", "", "", ""};
    QTest::newRow("adresse qui est un nom") << QStringList{"localhost", "5432", "b", "u", "p"};
    QTest::newRow("blancs seuls") << QStringList{"   ", " ", " ", " ", " "};
    QTest::newRow("guillemet non fermé") << QStringList{"127.0.0.1", "1", "'ouvert", "u", "p"};
    QTest::newRow("antislash final") << QStringList{"127.0.0.1", "1", "b", "u\\", "p\\"};
    QTest::newRow("balisage") << QStringList{"<img src=\"/etc/hostname\">", "<b>1</b>", "&amp;", "<i>u</i>", "<b>p</b>"};
    QTest::newRow("40 000 caractères") << QStringList{"127.0.0.1", "1", QString(40000, 'd'), QString(40000, 'u'), QString(40000, 'p')};
    QTest::newRow("lettres accentuées") << QStringList{"127.0.0.1", "1", "données", "élodie", "mot-de-passé"};
    QTest::newRow("clé en trop dans une valeur") << QStringList{"127.0.0.1", "1", "b sslmode=disable", "u", "p"};
}

// Whatever the fields hold, the test ends, the echo shows them as typed with
// the password masked, and the password appears nowhere.
void TestConnexionPostgres::saisiesQuelconques()
{
    QFETCH(QStringList, champs);
    if (champs[1] == "1")
        champs[1] = QString::number(portLibre());
    outils::remplir(*fenetre, champs[0], champs[1], champs[2], champs[3], champs[4]);

    outils::appuyerSurTester(*fenetre);
    outils::attendreFinDuTest(*fenetre, delaiFin);

    const QStringList obtenus = messages();
    QCOMPARE(obtenus.first(), QStringLiteral("Chaine de connexion : hostaddr=%1 port=%2 dbname=%3 user=%4 password=********")
                                  .arg(champs[0], champs[1], champs[2], champs[3]));
    QVERIFY(obtenus.contains(echecImmediat) || obtenus.contains(echecSondage));
    if (champs[4].size() > 2)
        QVERIFY(!outils::journal(*fenetre)->toPlainText().contains(champs[4]));
}

QTEST_MAIN(TestConnexionPostgres)
#include "tst_connexion_postgres.moc"
