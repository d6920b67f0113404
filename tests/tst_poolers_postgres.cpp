// The connection test through the real window, to the throwaway server
// behind the poolers that companies put in front of theirs: PgBouncer, in
// transaction mode and requiring TLS from its clients, and Pgpool-II, which
// answers the password itself (scripts/jetables/poolers-jetables.sh starts both).
// The program sends no query: what a pooler answers to the sign-in is all
// the test sees, in whatever pool mode.

#include "Outils.h"
#include "SuiteFenetre.h"

#include <QRandomGenerator>
#include <QVersionNumber>
#include <QtTest>

using outils::echo;

namespace {

// A wrong password that no log holds by chance.
QString motDePasseFaux()
{
    return QStringLiteral("faux-") + QString::number(QRandomGenerator::global()->generate64(), 16);
}

} // namespace

class TestPoolers : public outils::SuiteFenetre
{
    Q_OBJECT

private slots:
    void parLePooler_data();
    void parLePooler();

private:
    void preparer() override;
    // The poolers' logs, which name the users they are sent: a password
    // taken for a user name would stand there.
    QList<outils::JournalAttendu> autresJournaux() const override;

    QMap<QByteArray, QString> poolers;
};

void TestPoolers::preparer()
{
    poolers = outils::lireDescription(qEnvironmentVariable("TARVEL_POOLERS_INFO"));
    QVERIFY2(!poolers.value("POOL_PGBOUNCER_PORT").isEmpty() && !poolers.value("POOL_PGPOOL_PORT").isEmpty()
                 && !poolers.value("POOL_PGPOOL_VERSION").isEmpty(),
             "TARVEL_POOLERS_INFO names no running pooler, or not Pgpool-II's version");
}

QList<outils::JournalAttendu> TestPoolers::autresJournaux() const
{
    return {{poolers.value("POOL_PGBOUNCER_JOURNAL"), "process up"},
            {poolers.value("POOL_PGPOOL_JOURNAL"), "pgpool-II successfully started"}};
}

// BASE in the database field stands for the database that both poolers
// serve, and ROLE in the user field for the role they know; what follows a
// blank in the database field reaches libpq as further keys. An empty user
// is the account's name (COMPTE in the expected error), which the poolers
// write in their logs: had the password been taken for the user name, it
// would stand there. An empty expected error is a success.
void TestPoolers::parLePooler_data()
{
    QTest::addColumn<QByteArray>("pooler");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("utilisateur");
    QTest::addColumn<bool>("bonMotDePasse");
    QTest::addColumn<QString>("erreurAttendue");

    const QByteArray pgbouncer("PGBOUNCER"), pgpool("PGPOOL");
    QTest::newRow("PgBouncer, le bon mot de passe") << pgbouncer << "BASE" << "ROLE" << true << QString();
    QTest::newRow("PgBouncer, un mauvais mot de passe")
        << pgbouncer << "BASE" << "ROLE" << false << "SASL authentication failed";
    QTest::newRow("PgBouncer, une base qu'il ne sert pas")
        << pgbouncer << "base_inconnue" << "ROLE" << true << "no such database: base_inconnue";
    QTest::newRow("PgBouncer, l'utilisateur vide")
        << pgbouncer << "BASE" << "" << true << "SASL authentication failed";
    QTest::newRow("PgBouncer exige TLS, sslmode=require après la base")
        << pgbouncer << "BASE sslmode=require" << "ROLE" << true << QString();
    QTest::newRow("PgBouncer exige TLS, sslmode=disable après la base")
        << pgbouncer << "BASE sslmode=disable" << "ROLE" << true << "SSL required";
    QTest::newRow("Pgpool-II, le bon mot de passe") << pgpool << "BASE" << "ROLE" << true << QString();
    QTest::newRow("Pgpool-II, un mauvais mot de passe")
        << pgpool << "BASE" << "ROLE" << false << "or password does not exist in backend";
    // Pgpool-II 4.6 no longer passes on the server's refusal of a database
    // it lacks: it answers in words of its own, the server's reason standing
    // in its log alone. 4.3 (Debian 12) passes the server's words on.
    const bool pgpoolSansRaison =
        QVersionNumber::fromString(poolers.value("POOL_PGPOOL_VERSION")) >= QVersionNumber(4, 6);
    QTest::newRow("Pgpool-II, une base que le serveur n'a pas")
        << pgpool << "base_inconnue" << "ROLE" << true
        << (pgpoolSansRaison ? QStringLiteral("unable to get session context")
                             : QStringLiteral("database \"base_inconnue\" does not exist"));
    QTest::newRow("Pgpool-II, l'utilisateur vide")
        << pgpool << "BASE" << "" << true << "pool_passwd file does not contain an entry for \"COMPTE\"";
    QTest::newRow("Pgpool-II sans TLS, sslmode=require après la base")
        << pgpool << "BASE sslmode=require" << "ROLE" << true << "server does not support SSL";
}

void TestPoolers::parLePooler()
{
    QFETCH(QByteArray, pooler);
    QFETCH(QString, base);
    QFETCH(QString, utilisateur);
    QFETCH(bool, bonMotDePasse);
    QFETCH(QString, erreurAttendue);
    const QString port = poolers.value("POOL_" + pooler + "_PORT");
    base.replace(QLatin1String("BASE"), serveur.base);
    utilisateur.replace(QLatin1String("ROLE"), serveur.utilisateur);
    erreurAttendue.replace(QLatin1String("COMPTE"), outils::nomDuCompte());
    const QString motDePasse = bonMotDePasse ? serveur.motDePasse : motDePasseFaux();
    remplir(serveur.hote, port, base, utilisateur, motDePasse);

    tester();

    QCOMPARE(outils::messages(pane()).first(),
             echo(serveur.hote, port, base, utilisateur.isEmpty() ? QStringLiteral("''") : utilisateur));
    QVERIFY(!pane().toPlainText().contains(motDePasse));
    outils::verifierIssue(pane(), erreurAttendue);
}

QTEST_MAIN(TestPoolers)
#include "moc_SuiteFenetre.cpp"
#include "tst_poolers_postgres.moc"
