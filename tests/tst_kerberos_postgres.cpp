// Kerberos sign-in through the real window: a throwaway MIT realm and a
// throwaway server that takes its users' tickets (scripts/jetables/krb-jetable.sh
// starts both). The user holds a ticket and leaves the password empty; the
// server's principal is named after a host name, which libpq takes from a
// host= typed after the address, the address itself going to hostaddr.

#include "Outils.h"
#include "SuiteFenetre.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using outils::echo;

namespace {

// The Windows build's libpq signs in through SSPI, with the session's own
// credentials, and has no GSSAPI: no ticket to obtain, and other answers to
// the same fields. Wine 10's SSPI completes the Kerberos exchange with the
// ticket of the session that runs Wine, as Windows does with the user's.
constexpr bool sspi =
#ifdef _WIN32
    true;
#else
    false;
#endif

} // namespace

class TestKerberos : public outils::SuiteFenetre
{
    Q_OBJECT

private slots:
    void connexionKerberos_data();
    void connexionKerberos();

private:
    void preparer() override;
    QList<outils::JournalAttendu> autresJournaux() const override;

    QMap<QByteArray, QString> royaume;
    QTemporaryDir caches;
};

// The realm's krb5.conf alone, and no keytab of the machine's; the ticket
// is obtained once, from the user's keytab, into a cache of the suite's.
void TestKerberos::preparer()
{
    royaume = outils::lireDescription(qEnvironmentVariable("TARVEL_KRB_INFO"));
    QVERIFY2(!royaume.value("KRB_CONFIG").isEmpty(), "TARVEL_KRB_INFO names no running realm");
    QVERIFY(caches.isValid());
    qputenv("KRB5_CONFIG", royaume.value("KRB_CONFIG").toLocal8Bit());
    qputenv("KRB5_KTNAME", "FILE:/nonexistent/tarvel.keytab");
    qputenv("KRB5_CLIENT_KTNAME", "FILE:/nonexistent/tarvel-client.keytab");
    qputenv("KRB5CCNAME", ("FILE:" + caches.filePath("ticket")).toLocal8Bit());
    if (sspi)
        return;

    QProcess kinit;
    kinit.start(QStringLiteral("kinit"), {QStringLiteral("-k"), QStringLiteral("-t"), royaume.value("KRB_CLE_UTILISATEUR"),
                                          royaume.value("KRB_UTILISATEUR")});
    QVERIFY2(kinit.waitForFinished(20000), "kinit did not end");
    QVERIFY2(kinit.exitStatus() == QProcess::NormalExit && kinit.exitCode() == 0,
             kinit.readAllStandardError().constData());
    QVERIFY(QFile::exists(caches.filePath("ticket")));
}

// The KDC's log too, shown to have seen the service's principal asked for.
QList<outils::JournalAttendu> TestKerberos::autresJournaux() const
{
    const QString kdc = royaume.value("KRB_JOURNAL");
    if (sspi)
        return {{kdc, "setting up network"}};
    const QByteArray principal = "postgres/" + royaume.value("KRB_NOM_SERVEUR").toUtf8() + '@'
                               + royaume.value("KRB_ROYAUME").toUtf8();
    return {{kdc, "TGS_REQ"}, {kdc, principal}};
}

// In the address field, HOTE stands for the server's address and NOM for
// the host name in its principal; in the database field BASE is a database
// where pg_hba.conf asks for GSSAPI over any connection, CHIFFREE one that
// takes GSSAPI-encrypted connections only. Without a ticket, the cache is
// one that does not exist. An empty expected error is a success.
void TestKerberos::connexionKerberos_data()
{
    QTest::addColumn<QString>("adresse");
    QTest::addColumn<QString>("base");
    QTest::addColumn<bool>("ticket");
    QTest::addColumn<QString>("motDePasse");
    QTest::addColumn<QString>("erreurAttendue");

    const QString hoteEtNom = QStringLiteral("HOTE host=NOM");
    if (sspi) {
        // SSPI takes the service's name from host alone, never from the
        // address that hostaddr receives.
        QTest::newRow("SSPI, l'adresse seule") << "HOTE" << "BASE" << true << QString()
                                               << "host name must be specified";
        QTest::newRow("SSPI, host= après l'adresse") << hoteEtNom << "BASE" << true << QString() << QString();
        QTest::newRow("SSPI, gssencmode=require refusé sans GSSAPI")
            << hoteEtNom << "BASE gssencmode=require" << true << QString() << outils::echecImmediat;
        return;
    }
    QTest::newRow("un ticket, le mot de passe vide") << hoteEtNom << "BASE" << true << QString() << QString();
    QTest::newRow("un ticket, un mot de passe tapé pour rien")
        << hoteEtNom << "BASE" << true << "inutile-" + QString::number(QRandomGenerator::global()->generate64(), 16)
        << QString();
    QTest::newRow("pas de ticket") << hoteEtNom << "BASE" << false << QString()
                                   << "GSSAPI continuation error: No credentials were supplied";
    // Without host=, GSSAPI names the principal after the address.
    QTest::newRow("l'adresse seule, sans nom d'hôte")
        << "HOTE" << "BASE" << true << QString() << "postgres/HOTE@TARVEL.TEST not found in Kerberos database";
    QTest::newRow("host= nomme un principal que le royaume n'a pas")
        << "HOTE host=autre-serveur" << "BASE" << true << QString()
        << "postgres/autre-serveur@TARVEL.TEST not found in Kerberos database";
    QTest::newRow("krbsrvname= après la base nomme le service")
        << hoteEtNom << "BASE krbsrvname=autre-service" << true << QString()
        << "autre-service/NOM@TARVEL.TEST not found in Kerberos database";
    QTest::newRow("gssencmode=require, un ticket")
        << hoteEtNom << "BASE gssencmode=require" << true << QString() << QString();
    // libpq 17 settles which encryptions it may use before its first
    // packet: with no ticket, a required GSSAPI encryption is refused at once,
    // where libpq 15 says why after the start.
    QTest::newRow("gssencmode=require, pas de ticket")
        << hoteEtNom << "BASE gssencmode=require" << false << QString()
        << (PQlibVersion() >= 170000 ? outils::echecImmediat
                                     : QStringLiteral("GSSAPI encryption required but was impossible"));
    QTest::newRow("chiffrement GSSAPI exigé, rien de plus que la base")
        << hoteEtNom << "CHIFFREE" << true << QString() << QString();
    QTest::newRow("chiffrement GSSAPI exigé, gssencmode=disable")
        << hoteEtNom << "CHIFFREE gssencmode=disable" << true << QString()
        << "database \"CHIFFREE\", no encryption";
}

void TestKerberos::connexionKerberos()
{
    QFETCH(QString, adresse);
    QFETCH(QString, base);
    QFETCH(bool, ticket);
    QFETCH(QString, motDePasse);
    QFETCH(QString, erreurAttendue);
    const auto remplacer = [this](QString texte) {
        return texte.replace(QLatin1String("HOTE"), serveur.hote)
            .replace(QLatin1String("NOM"), royaume.value("KRB_NOM_SERVEUR"))
            .replace(QLatin1String("CHIFFREE"), royaume.value("KRB_BASE_CHIFFREE"))
            .replace(QLatin1String("BASE"), royaume.value("KRB_BASE"));
    };
    adresse = remplacer(adresse);
    base = remplacer(base);
    erreurAttendue = remplacer(erreurAttendue);
    qputenv("KRB5CCNAME", ("FILE:" + caches.filePath(ticket ? "ticket" : "aucun-ticket")).toLocal8Bit());
    const QString utilisateur = royaume.value("KRB_UTILISATEUR");
    remplir(adresse, serveur.port, base, utilisateur, motDePasse);

    tester();

    QCOMPARE(outils::messages(pane()).first(), echo(adresse, serveur.port, base, utilisateur));
    QVERIFY(motDePasse.isEmpty() || !pane().toPlainText().contains(motDePasse));
    if (erreurAttendue == outils::echecImmediat) {
        const QList<outils::Ligne> vues = outils::lignes(pane());
        QCOMPARE(vues.last().message, outils::echecImmediat);
        QCOMPARE(vues.last().couleur, clRed);
        return;
    }
    outils::verifierIssue(pane(), erreurAttendue);
}

QTEST_MAIN(TestKerberos)
#include "moc_SuiteFenetre.cpp"
#include "tst_kerberos_postgres.moc"
