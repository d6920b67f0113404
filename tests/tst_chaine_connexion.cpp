// The connection string as libpq reads it: the five fields composed into the
// string, and the real libpq's own parser reading it back. tst_connexion links
// a stand-in for libpq, which has no parser; this suite links the real one and
// needs no server, since the parser reads the string alone.

#include "MainForm.h"
#include "Outils.h"

#include <libpq-fe.h>

#include <QtTest>

namespace {

const QString masque = QStringLiteral("********");

// The typed values, as libpq should read them back: "key=value", sorted.
QStringList telsQueTapes(const QStringList &champs)
{
    QStringList lus{"hostaddr=" + champs[0], "port=" + champs[1], "dbname=" + champs[2], "user=" + champs[3],
                    "password=" + champs[4]};
    lus.sort();
    return lus;
}

// What libpq's parser makes of the string: every key it gave a value, as
// "key=value", sorted; or its refusal, under a key that no option bears.
QStringList lectureDeLibpq(const QByteArray &chaine)
{
    char *refus = nullptr;
    PQconninfoOption *options = PQconninfoParse(chaine.constData(), &refus);
    if (!options) {
        const QString texte = QString::fromLocal8Bit(refus).trimmed();
        PQfreemem(refus);
        return {"refus=" + texte};
    }
    QStringList lus;
    for (const PQconninfoOption *option = options; option->keyword; ++option) {
        if (option->val)
            lus << QString::fromLatin1(option->keyword) + '=' + QString::fromLocal8Bit(option->val);
    }
    PQconninfoFree(options);
    lus.sort();
    return lus;
}

} // namespace

class TestChaineConnexion : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void chaineConnexion_data();
    void chaineConnexion();

private:
    std::unique_ptr<TFPrinc> fenetre;
};

void TestChaineConnexion::initTestCase()
{
    outils::environnementPgPropre();
    fenetre = std::make_unique<TFPrinc>();
}

void TestChaineConnexion::cleanupTestCase()
{
    fenetre.reset();
}

// debut: the four visible pieces as written; motDePasse: the password's value
// as written. The echo is the same string with the mask as that value.
void TestChaineConnexion::chaineConnexion_data()
{
    QTest::addColumn<QStringList>("champs");
    QTest::addColumn<QString>("debut");
    QTest::addColumn<QString>("motDePasse");
    QTest::addColumn<QStringList>("lus");

    const auto ligne = [](const char *nom, const QStringList &champs, const QString &debut,
                          const QString &motDePasse, QStringList lus = {}) {
        if (lus.isEmpty())
            lus = telsQueTapes(champs);
        lus.sort();
        QTest::newRow(nom) << champs << debut << motDePasse << lus;
    };

    ligne("valeurs ordinaires, inchangées", {"127.0.0.1", "5432", "compta", "alice", "s3cret"},
          "hostaddr=127.0.0.1 port=5432 dbname=compta user=alice", "s3cret");
    ligne("adresse IPv6", {"::1", "5432", "compta", "alice", "s3cret"},
          "hostaddr=::1 port=5432 dbname=compta user=alice", "s3cret");

    ligne("cinq champs vides", {"", "", "", "", ""}, "hostaddr='' port='' dbname='' user=''", "''");
    ligne("adresse vide", {"", "5432", "compta", "alice", "s3cret"},
          "hostaddr='' port=5432 dbname=compta user=alice", "s3cret");
    ligne("port vide", {"127.0.0.1", "", "compta", "alice", "s3cret"},
          "hostaddr=127.0.0.1 port='' dbname=compta user=alice", "s3cret");
    ligne("base vide", {"127.0.0.1", "5432", "", "alice", "s3cret"},
          "hostaddr=127.0.0.1 port=5432 dbname='' user=alice", "s3cret");
    ligne("utilisateur vide", {"127.0.0.1", "5432", "postgres", "", "TopSecret1"},
          "hostaddr=127.0.0.1 port=5432 dbname=postgres user=''", "TopSecret1");
    ligne("mot de passe vide", {"127.0.0.1", "5432", "compta", "alice", ""},
          "hostaddr=127.0.0.1 port=5432 dbname=compta user=alice", "''");

    ligne("antislash en tête", {"\\1", "\\2", "\\base", "\\alice", "\\s3cret"},
          "hostaddr=\\\\1 port=\\\\2 dbname=\\\\base user=\\\\alice", "\\\\s3cret");
    ligne("antislash au milieu", {"1\\2", "3\\4", "ba\\se", "ali\\ce", "s3\\cret"},
          "hostaddr=1\\\\2 port=3\\\\4 dbname=ba\\\\se user=ali\\\\ce", "s3\\\\cret");
    // Unescaped, the one at the end of the user would escape the blank after
    // it and take the password into the user name.
    ligne("antislash en fin", {"1\\", "2\\", "base\\", "alice\\", "s3cret\\"},
          "hostaddr=1\\\\ port=2\\\\ dbname=base\\\\ user=alice\\\\", "s3cret\\\\");
    ligne("apostrophe en tête", {"'1", "'2", "'base", "'alice", "'s3cret"},
          "hostaddr=\\'1 port=\\'2 dbname=\\'base user=\\'alice", "\\'s3cret");
    ligne("apostrophe au milieu", {"1'2", "3'4", "o'base", "o'brien", "s3'cret"},
          "hostaddr=1\\'2 port=3\\'4 dbname=o\\'base user=o\\'brien", "s3\\'cret");
    ligne("apostrophe en fin", {"1'", "2'", "base'", "alice'", "s3cret'"},
          "hostaddr=1\\' port=2\\' dbname=base\\' user=alice\\'", "s3cret\\'");
    ligne("guillemets doubles tels quels", {"\"1\"", "\"2\"", "\"base\"", "al\"ice", "\"s3cret"},
          "hostaddr=\"1\" port=\"2\" dbname=\"base\" user=al\"ice", "\"s3cret");

    // A blank in a visible field ends the value; what follows is read as a
    // further key, and the echo shows it.
    ligne("blanc dans la base : une clé de plus", {"127.0.0.1", "5432", "compta sslmode=require", "alice", "s3cret"},
          "hostaddr=127.0.0.1 port=5432 dbname=compta sslmode=require user=alice", "s3cret",
          {"hostaddr=127.0.0.1", "port=5432", "dbname=compta", "sslmode=require", "user=alice", "password=s3cret"});
    ligne("base contenant password=", {"::1", "1", "x password=visible", "u", "vrai"},
          "hostaddr=::1 port=1 dbname=x password=visible user=u", "vrai",
          {"hostaddr=::1", "port=1", "dbname=x", "user=u", "password=vrai"});
    // libpq's refusal names the stray word, never the password.
    ligne("blanc dans l'utilisateur : un mot sans clé", {"127.0.0.1", "5432", "compta", "alice bob", "s3cret"},
          "hostaddr=127.0.0.1 port=5432 dbname=compta user=alice bob", "s3cret",
          {"refus=missing \"=\" after \"bob\" in connection info string"});
    ligne("blanc en tête d'un champ visible", {" 127.0.0.1", "5432", "compta", "alice", "s3cret"},
          "hostaddr= 127.0.0.1 port=5432 dbname=compta user=alice", "s3cret",
          {"hostaddr=127.0.0.1", "port=5432", "dbname=compta", "user=alice", "password=s3cret"});
    ligne("blancs seuls dans les champs visibles", {"  ", "\t", " ", "   ", "s3cret"},
          "hostaddr='' port='' dbname='' user=''", "s3cret",
          {"hostaddr=", "port=", "dbname=", "user=", "password=s3cret"});

    ligne("phrase de passe", {"127.0.0.1", "5432", "compta", "alice", "une phrase de passe"},
          "hostaddr=127.0.0.1 port=5432 dbname=compta user=alice", "'une phrase de passe'");
    ligne("tabulation dans le mot de passe", {"127.0.0.1", "5432", "compta", "alice", "mot\tde\tpasse"},
          "hostaddr=127.0.0.1 port=5432 dbname=compta user=alice", "'mot\tde\tpasse'");
    ligne("blancs seuls dans le mot de passe", {"127.0.0.1", "5432", "compta", "alice", "   "},
          "hostaddr=127.0.0.1 port=5432 dbname=compta user=alice", "'   '");
    ligne("blanc, apostrophes et antislashs dans le mot de passe",
          {"127.0.0.1", "5432", "compta", "alice", "'l'a \\b\\"},
          "hostaddr=127.0.0.1 port=5432 dbname=compta user=alice", "'\\'l\\'a \\\\b\\\\'");
    ligne("mot de passe contenant une clé", {"127.0.0.1", "5432", "compta", "alice", "x sslmode=disable"},
          "hostaddr=127.0.0.1 port=5432 dbname=compta user=alice", "'x sslmode=disable'");

    ligne("40 000 caractères",
          {QString(40000, '1'), QString(40000, '2'), QString("b'").repeated(20000), QString("u\\").repeated(20000),
           QString("p \\'").repeated(10000)},
          "hostaddr=" + QString(40000, '1') + " port=" + QString(40000, '2') + " dbname="
              + QString("b\\'").repeated(20000) + " user=" + QString("u\\\\").repeated(20000),
          "'" + QString("p \\\\\\'").repeated(10000) + "'");
    ligne("lettres accentuées et balisage", {"<b>ip</b>", "&amp;", "données", "élodie", "mot-de-passé"},
          "hostaddr=<b>ip</b> port=&amp; dbname=données user=élodie", "mot-de-passé");
    ligne("phrase de passe accentuée", {"127.0.0.1", "5432", "données", "élodie", "déjà vu, ça"},
          "hostaddr=127.0.0.1 port=5432 dbname=données user=élodie", "'déjà vu, ça'");
}

// The string for libpq, its echo, and libpq's reading of what it is handed
// (the 8-bit text that the test run passes to PQconnectStart).
void TestChaineConnexion::chaineConnexion()
{
    QFETCH(QStringList, champs);
    QFETCH(QString, debut);
    QFETCH(QString, motDePasse);
    QFETCH(QStringList, lus);
    outils::remplir(*fenetre, champs[0], champs[1], champs[2], champs[3], champs[4]);

    const QString pourLibpq = fenetre->chaineConnexion(false);
    QCOMPARE(pourLibpq, debut + " password=" + motDePasse);
    QCOMPARE(fenetre->chaineConnexion(true), debut + " password=" + masque);
    QCOMPARE(lectureDeLibpq(pourLibpq.toLocal8Bit()), lus);
}

QTEST_MAIN(TestChaineConnexion)
#include "tst_chaine_connexion.moc"
