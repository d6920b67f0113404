// The readiness check that keeps PQconnectPoll from blocking the window,
// against real sockets that libpq opens to loopback peers: whatever ends or
// moves the connection must read as ready, a silent peer must not.

#include "Outils.h"
#include "Pairs.h"
#include "SocketPret.h"

#include <QElapsedTimer>
#include <QtTest>

#include <optional>

namespace {

// Windows itself gives up on a refused loopback connect only after about two
// seconds of retries; Linux and Wine tell at once.
constexpr int delaiPret = 3000;
constexpr int dureeSilence = 1000;

bool devientPret(PGconn *connexion, PostgresPollingStatusType attente, int delai)
{
    QElapsedTimer montre;
    montre.start();
    while (montre.elapsed() < delai) {
        if (socketPret(PQsocket(connexion), attente))
            return true;
        QTest::qWait(10);
    }
    return false;
}

outils::ConnexionLibpq connecter(quint16 port)
{
    // No TLS nor GSS request: the first thing sent is the startup packet.
    const QByteArray chaine = "hostaddr=127.0.0.1 port=" + QByteArray::number(port)
                              + " user=u dbname=b sslmode=disable gssencmode=disable";
    return outils::ConnexionLibpq(PQconnectStart(chaine.constData()));
}

} // namespace

class TstSocketPret : public QObject
{
    Q_OBJECT

private slots:
    void pret_data();
    void pret();
};

void TstSocketPret::pret_data()
{
    QTest::addColumn<std::optional<outils::Comportement>>("pair");
    QTest::addColumn<PostgresPollingStatusType>("attente");
    QTest::addColumn<bool>("pretAttendu");

    using outils::Comportement;
    const std::optional<Comportement> portFerme;
    QTest::newRow("connexion refusée par un port fermé") << portFerme << PGRES_POLLING_WRITING << true;
    QTest::newRow("connexion acceptée") << std::optional(Comportement::Muet) << PGRES_POLLING_WRITING << true;
    QTest::newRow("données en attente") << std::optional(Comportement::Charabia) << PGRES_POLLING_READING << true;
    QTest::newRow("pair qui raccroche") << std::optional(Comportement::Raccroche) << PGRES_POLLING_READING << true;
    QTest::newRow("pair muet") << std::optional(Comportement::Muet) << PGRES_POLLING_READING << false;
}

void TstSocketPret::pret()
{
    QFETCH(std::optional<outils::Comportement>, pair);
    QFETCH(PostgresPollingStatusType, attente);
    QFETCH(bool, pretAttendu);

    std::optional<outils::PairFaux> ecoute;
    if (pair)
        ecoute.emplace(*pair);
    const outils::ConnexionLibpq connexion = connecter(ecoute ? ecoute->serverPort() : sockets::portLibre());
    QCOMPARE(PQstatus(connexion.get()), CONNECTION_STARTED);
    QVERIFY(PQsocket(connexion.get()) >= 0);

    if (attente == PGRES_POLLING_READING) {
        // Connected, the startup packet sent: libpq now waits for the answer.
        PostgresPollingStatusType etape = PGRES_POLLING_WRITING;
        while (etape == PGRES_POLLING_WRITING) {
            QVERIFY(devientPret(connexion.get(), etape, delaiPret));
            etape = PQconnectPoll(connexion.get());
        }
        QCOMPARE(etape, PGRES_POLLING_READING);
    }

    QCOMPARE(devientPret(connexion.get(), attente, pretAttendu ? delaiPret : dureeSilence), pretAttendu);
    // What was ready must be what libpq can act on: the refusal is reported.
    if (!pair)
        QCOMPARE(PQconnectPoll(connexion.get()), PGRES_POLLING_FAILED);
}

QTEST_GUILESS_MAIN(TstSocketPret)
#include "tst_socket_pret.moc"
