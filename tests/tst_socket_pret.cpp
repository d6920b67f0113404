// The readiness check that keeps PQconnectPoll from blocking the window,
// against real sockets that libpq opens to loopback peers: whatever ends or
// moves the connection must read as ready, a silent peer must not.

#include "SocketPret.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

namespace {

enum class Pair { PortFerme, Muet, Bavard, Raccrocheur };

struct Liberation
{
    void operator()(PGconn *connexion) const { PQfinish(connexion); }
};
using Connexion = std::unique_ptr<PGconn, Liberation>;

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

quint16 portFerme()
{
    QTcpServer ecoute;
    if (!ecoute.listen(QHostAddress::LocalHost))
        return 0;
    return ecoute.serverPort();
}

Connexion connecter(quint16 port)
{
    // No TLS nor GSS request: the first thing sent is the startup packet.
    const QByteArray chaine = "hostaddr=127.0.0.1 port=" + QByteArray::number(port)
                              + " user=u dbname=b sslmode=disable gssencmode=disable";
    return Connexion(PQconnectStart(chaine.constData()));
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
    QTest::addColumn<Pair>("pair");
    QTest::addColumn<PostgresPollingStatusType>("attente");
    QTest::addColumn<bool>("pretAttendu");

    QTest::newRow("connexion refusée par un port fermé") << Pair::PortFerme << PGRES_POLLING_WRITING << true;
    QTest::newRow("connexion acceptée") << Pair::Muet << PGRES_POLLING_WRITING << true;
    QTest::newRow("données en attente") << Pair::Bavard << PGRES_POLLING_READING << true;
    QTest::newRow("pair qui raccroche") << Pair::Raccrocheur << PGRES_POLLING_READING << true;
    QTest::newRow("pair muet") << Pair::Muet << PGRES_POLLING_READING << false;
}

void TstSocketPret::pret()
{
    QFETCH(Pair, pair);
    QFETCH(PostgresPollingStatusType, attente);
    QFETCH(bool, pretAttendu);

    QTcpServer ecoute;
    quint16 port = 0;
    if (pair == Pair::PortFerme) {
        port = portFerme();
    } else {
        QVERIFY(ecoute.listen(QHostAddress::LocalHost));
        port = ecoute.serverPort();
    }
    QVERIFY(port != 0);

    const Connexion connexion = connecter(port);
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
        QTRY_VERIFY(ecoute.hasPendingConnections());
        QPointer<QTcpSocket> accepte = ecoute.nextPendingConnection();
        if (pair == Pair::Bavard) {
            accepte->write("pas du PostgreSQL");
            QVERIFY(accepte->waitForBytesWritten(delaiPret));
        } else if (pair == Pair::Raccrocheur) {
            accepte->abort();
        }
    }

    QCOMPARE(devientPret(connexion.get(), attente, pretAttendu ? delaiPret : dureeSilence), pretAttendu);
    // What was ready must be what libpq can act on: the refusal is reported.
    if (pair == Pair::PortFerme)
        QCOMPARE(PQconnectPoll(connexion.get()), PGRES_POLLING_FAILED);
}

QTEST_GUILESS_MAIN(TstSocketPret)
#include "tst_socket_pret.moc"
