// The connection test run against a scripted libpq: every path of the
// algorithm, including those no real server produces on demand.

#include "FauxLibpq.h"
#include "MainForm.h"
#include "Outils.h"
#include "Sockets.h"

#include <QtTest>

#include <chrono>

using namespace std::chrono_literals;
using outils::controle;

namespace {

// Each test scripts what the fake libpq will answer, presses the window's test button, lets the
// event loop run the attempt to its end, then compares the coloured log and the fake's call
// counters with what the path should give. The script, its counters and dernierEtat are globals
// that outlive the window, so init() resets them before it builds a fresh window, and cleanup()
// destroys that window. A script must therefore be filled in before the button is pressed. Tests
// that interrupt an attempt wait for the first poll or act straight after the press, while the
// attempt is still pending.
constexpr int delaiFin = 10000;

// One expected log line, compared as text and colour by comparerJournal().
struct Attendue
{
    QString message;
    QColor couleur;
};
using Attendues = QList<Attendue>;

// The echo of a window whose fields were left empty, which is what a test sees when it does not
// call outils::remplir().
const QString echoVide = outils::echo("''", "''", "''", "''");

// A pair of connected sockets whose readiness the test controls: nothing to
// read until the test writes, nothing writable once the buffer is filled.
class PaireSockets
{
public:
    PaireSockets()
    {
        sockets::paire(fds);
    }
    ~PaireSockets()
    {
        sockets::fermer(fds[0]);
        sockets::fermer(fds[1]);
    }
    int cote() const { return fds[0]; }
    void rendreLisible() { sockets::envoyer(fds[1], "x", 1); }
    // Sends until a send no longer returns a positive count, so it needs an end that refuses data
    // when full rather than waiting. Nothing reads fds[1] meanwhile, which keeps fds[0] unwritable
    // until vider().
    void saturer()
    {
        char bloc[4096] = {};
        while (sockets::envoyer(fds[0], bloc, sizeof bloc) > 0) {}
    }
    // Drains the far end, which gives fds[0] room again and makes it writable.
    void vider()
    {
        char bloc[4096];
        while (sockets::recevoir(fds[1], bloc, sizeof bloc) > 0) {}
    }

private:
    int fds[2] = {-1, -1};
};

} // namespace

// Lets addColumn and QFETCH carry these types. The macro specialises a Qt template, so it has to
// stay outside the anonymous namespace.
Q_DECLARE_METATYPE(Attendues)
Q_DECLARE_METATYPE(std::vector<EtapeScript>)

class TestConnexion : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs these slots in the order declared. init() and cleanup() surround every data
    // row, so two rows of one test never share a window.
    void initTestCase();
    void init();
    void cleanup();

    void chaineRelueAChaqueAppel();
    void texteRemisALibpq_data();
    void texteRemisALibpq();

    void allocationImpossible();
    void echecImmediat();
    void deroulement_data();
    void deroulement();
    void cadenceDesSondages();
    void dernierEtatPorteDUnTestAuSuivant();
    void effacerPendantUnTest();
    void secondAppuiPendantUnTest();
    void fermeturePendantUnTest();
    void destructionPendantUnTest();
    void sondageQuandLeSocketEstPret_data();
    void sondageQuandLeSocketEstPret();

private:
    void comparerJournal(const Attendues &attendues);
    void verifierHandleRendu();

    // Null between tests, and also after destructionPendantUnTest() has emptied it early.
    std::unique_ptr<TFPrinc> fenetre;
};

void TestConnexion::initTestCase()
{
    outils::environnementPgPropre();
}

void TestConnexion::init()
{
    reinitialiserScriptLibpq();
    // libpq's statuses start at 0, so -1 equals none of them and the first status of a run always
    // counts as new.
    dernierEtat = -1;
    fenetre = std::make_unique<TFPrinc>();
    fenetre->show();
    // The tests click real buttons, so the window must be on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(fenetre.get()));
}

void TestConnexion::cleanup()
{
    fenetre.reset();
}

// Turns both sides into strings such as "text | #ff0000", so that a mismatch prints readably. A
// line holding several colours gains " mixed", which no expected line has, and so fails. A failed
// QCOMPARE returns from this helper alone; the calling test goes on.
void TestConnexion::comparerJournal(const Attendues &attendues)
{
    const QList<outils::Ligne> lignes = outils::lignes(*outils::journal(*fenetre));
    QStringList obtenus, voulus;
    for (const outils::Ligne &ligne : lignes)
        obtenus << ligne.message + QLatin1String(" | ") + ligne.couleur.name() + (ligne.uneCouleur ? "" : " mixed");
    for (const Attendue &attendue : attendues)
        voulus << attendue.message + QLatin1String(" | ") + attendue.couleur.name();
    QCOMPARE(obtenus, voulus);
}

// Every path ends with the handle handed to PQfinish exactly once.
void TestConnexion::verifierHandleRendu()
{
    const ScriptLibpq &script = scriptLibpq();
    // The counters run from the last reinitialiserScriptLibpq(), so this expects exactly one
    // attempt since then.
    QCOMPARE(script.appelsFinish, 1);
    QCOMPARE(script.finishEnDouble, 0);
    QCOMPARE(script.appelsSurHandleFini, 0);
    QCOMPARE(handlesOuverts(), 0);
    QVERIFY(!fenetre->testEnCours());
}

void TestConnexion::chaineRelueAChaqueAppel()
{
    // Only the password and the port change between the two calls, so the second string shows new
    // values for both and the old ones for the rest.
    outils::remplir(*fenetre, "1.1.1.1", "1", "a", "b", "premier");
    QVERIFY(fenetre->chaineConnexion(false).endsWith("password=premier"));
    controle(*fenetre, "motDePasse")->setText("second");
    controle(*fenetre, "port")->setText("2");
    QCOMPARE(fenetre->chaineConnexion(false), QString("hostaddr=1.1.1.1 port=2 dbname=a user=b password=second"));
}

// ecrit: the password's value as the string carries it (tst_chaine_connexion
// has the composition's every rule, read back by libpq's own parser).
void TestConnexion::texteRemisALibpq_data()
{
    QTest::addColumn<QString>("motDePasse");
    QTest::addColumn<QString>("ecrit");
    QTest::newRow("lettres accentuées") << QString("éàç€ñ") << QString("éàç€ñ");
    QTest::newRow("40 000 caractères") << QString(40000, QLatin1Char('p')) << QString(40000, QLatin1Char('p'));
    // The apostrophe and the backslash each gain a backslash, the double quotes stay as they are,
    // and apostrophes enclose the whole: 10 typed characters become 14.
    QTest::newRow("guillemets et antislash") << QString("it's \\ \"q\"") << QString("'it\\'s \\\\ \"q\"'");
    QTest::newRow("vide") << QString() << QString("''");
}

// libpq receives the unmasked string in the locale's 8-bit encoding, while
// the log shows the mask alone.
void TestConnexion::texteRemisALibpq()
{
    QFETCH(QString, motDePasse);
    QFETCH(QString, ecrit);
    outils::remplir(*fenetre, "127.0.0.1", "5432", "base", "util", motDePasse);
    // A bad status straight after the start ends the attempt without a poll, so no steps are
    // needed to see the string that was passed.
    scriptLibpq().etatInitial = CONNECTION_BAD;

    outils::appuyerSurTester(*fenetre);
    outils::attendreFinDuTest(*fenetre, delaiFin);

    QCOMPARE(scriptLibpq().chainesRecues.size(), std::size_t(1));
    const QByteArray attendu = ("hostaddr=127.0.0.1 port=5432 dbname=base user=util password=" + ecrit).toLocal8Bit();
    QCOMPARE(QByteArray::fromStdString(scriptLibpq().chainesRecues.front()), attendu);
    // Any text contains the empty string, so the check would fail for the empty password.
    if (!motDePasse.isEmpty())
        QVERIFY(!outils::journal(*fenetre)->toPlainText().contains(motDePasse));
}

void TestConnexion::allocationImpossible()
{
    // The start call yields a null handle. The log then gets two red lines, the second being
    // libpq's own message for a null pointer.
    scriptLibpq().allocationEchoue = true;

    outils::appuyerSurTester(*fenetre);
    outils::attendreFinDuTest(*fenetre, delaiFin);

    comparerJournal({{echoVide, clBlack},
                     {"Impossible d'allouer une structure PGconn.", clRed},
                     {"connection pointer is NULL", clRed}});
    QCOMPARE(scriptLibpq().appelsPoll, 0);
    // The null handle still goes to PQfinish, which ignores it. That single call shows in both
    // appelsFinish and finishNul.
    QCOMPARE(scriptLibpq().appelsFinish, 1);
    QCOMPARE(scriptLibpq().finishNul, 1);
    QVERIFY(!fenetre->testEnCours());
}

void TestConnexion::echecImmediat()
{
    scriptLibpq().etatInitial = CONNECTION_BAD;

    outils::appuyerSurTester(*fenetre);
    outils::attendreFinDuTest(*fenetre, delaiFin);

    comparerJournal({{echoVide, clBlack}, {outils::echecImmediat, clRed}});
    QCOMPARE(scriptLibpq().appelsPoll, 0);
    // The failed status is not recorded as the last state, so the value set by init() remains.
    QCOMPARE(dernierEtat, -1);
    verifierHandleRendu();
}

// etatInitial is the status after the start call; each step then gives the status a poll leaves
// and the result it returns. A status is logged only when the attempt goes on and it differs from
// the last one logged, so the step that ends the attempt adds no state line, only the green or red
// outcome.
void TestConnexion::deroulement_data()
{
    QTest::addColumn<int>("etatInitial");
    QTest::addColumn<std::vector<EtapeScript>>("etapes");
    QTest::addColumn<QString>("erreur");
    QTest::addColumn<Attendues>("attendues");

    const Attendue echo{echoVide, clBlack};
    const Attendue succes{outils::succes, clGreen};
    const Attendue echec{outils::echecSondage, clRed};

    QTest::newRow("succès au premier sondage")
        << int(CONNECTION_STARTED) << std::vector<EtapeScript>{{CONNECTION_OK, PGRES_POLLING_OK}} << QString()
        << Attendues{echo, {"Connexion en cours...", clMaroon}, succes};

    // Five polls give five state lines, the first from the initial status. The fifth poll ends the
    // attempt, so its CONNECTION_OK is not logged as a state.
    QTest::newRow("chaque état du tableau, dans l'ordre")
        << int(CONNECTION_STARTED)
        << std::vector<EtapeScript>{{CONNECTION_MADE, PGRES_POLLING_WRITING},
                                    {CONNECTION_AWAITING_RESPONSE, PGRES_POLLING_READING},
                                    {CONNECTION_AUTH_OK, PGRES_POLLING_READING},
                                    {CONNECTION_SETENV, PGRES_POLLING_READING},
                                    {CONNECTION_OK, PGRES_POLLING_OK}}
        << QString()
        << Attendues{echo,
                     {"Connexion en cours...", clMaroon},
                     {"Connecté au serveur...", clMaroon},
                     {"Attente d'une réponse du serveur...", clMaroon},
                     {"Authentification reçue ; attente de la fin du lancement du moteur...", clMaroon},
                     {"Négociation des paramétrages de l'environnement...", clMaroon},
                     succes};

    // CONNECTION_STARTED is seen three times, once after the start and twice after polls, yet
    // gives one line.
    QTest::newRow("état répété écrit une seule fois")
        << int(CONNECTION_STARTED)
        << std::vector<EtapeScript>{{CONNECTION_STARTED, PGRES_POLLING_WRITING},
                                    {CONNECTION_STARTED, PGRES_POLLING_WRITING},
                                    {CONNECTION_OK, PGRES_POLLING_OK}}
        << QString() << Attendues{echo, {"Connexion en cours...", clMaroon}, succes};

    // A status this libpq does not name, as a newer one might return.
    QTest::newRow("états hors tableau")
        << int(CONNECTION_SSL_STARTUP)
        << std::vector<EtapeScript>{{ConnStatusType(CONNECTION_CHECK_STANDBY + 1), PGRES_POLLING_READING},
                                    {CONNECTION_OK, PGRES_POLLING_READING},
                                    {CONNECTION_BAD, PGRES_POLLING_FAILED}}
        << QString("refusé\n")
        << Attendues{echo, {"Connexion...", clMaroon}, {"Connexion...", clMaroon}, {"Connexion...", clMaroon},
                     echec, {"refusé", clRed}};

    // The newline that ends libpq's text must not leave an empty red line in the log.
    QTest::newRow("échec après attente, texte de libpq sans ligne vide")
        << int(CONNECTION_STARTED)
        << std::vector<EtapeScript>{{CONNECTION_AWAITING_RESPONSE, PGRES_POLLING_READING},
                                    {CONNECTION_BAD, PGRES_POLLING_FAILED}}
        << QString("FATAL:  password authentication failed for user \"u\"\n")
        << Attendues{echo,
                     {"Connexion en cours...", clMaroon},
                     {"Attente d'une réponse du serveur...", clMaroon},
                     echec,
                     {"FATAL:  password authentication failed for user \"u\"", clRed}};

    // Each line of the error becomes a log line of its own, and the tags must show as typed
    // instead of being taken for markup.
    QTest::newRow("texte d'erreur sur plusieurs lignes")
        << int(CONNECTION_STARTED) << std::vector<EtapeScript>{{CONNECTION_BAD, PGRES_POLLING_FAILED}}
        << QString("premier problème\nsecond <b>problème</b>\n")
        << Attendues{echo, {"Connexion en cours...", clMaroon}, echec, {"premier problème", clRed},
                     {"second <b>problème</b>", clRed}};

    QTest::newRow("libpq active sans socket à attendre")
        << int(CONNECTION_STARTED)
        << std::vector<EtapeScript>{{CONNECTION_MADE, PGRES_POLLING_ACTIVE}, {CONNECTION_OK, PGRES_POLLING_OK}}
        << QString() << Attendues{echo, {"Connexion en cours...", clMaroon}, {"Connecté au serveur...", clMaroon}, succes};
}

void TestConnexion::deroulement()
{
    QFETCH(int, etatInitial);
    QFETCH(std::vector<EtapeScript>, etapes);
    QFETCH(QString, erreur);
    QFETCH(Attendues, attendues);
    ScriptLibpq &script = scriptLibpq();
    script.etatInitial = ConnStatusType(etatInitial);
    script.etapes = etapes;
    // libpq's texts come in the system's 8-bit code page.
    script.messageErreur = erreur.toLocal8Bit().toStdString();

    outils::appuyerSurTester(*fenetre);
    // Checked before the event loop runs again: the press only starts the attempt and returns,
    // leaving the button disabled until the outcome.
    QVERIFY(fenetre->testEnCours());
    QVERIFY(!controle<QPushButton>(*fenetre, "tester")->isEnabled());
    outils::attendreFinDuTest(*fenetre, delaiFin);

    comparerJournal(attendues);
    // As many polls as steps means that polling stopped at the final result, neither earlier nor
    // later.
    QCOMPARE(script.appelsPoll, int(etapes.size()));
    QCOMPARE(script.pollsAuDelaDuScript, 0);
    verifierHandleRendu();
}

// No poll comes sooner than 200 ms after the previous step; the window's
// thread never sleeps in between.
void TestConnexion::cadenceDesSondages()
{
    ScriptLibpq &script = scriptLibpq();
    // PGRES_POLLING_ACTIVE asks for no socket wait, so the delay alone spaces these polls.
    script.etapes = {{CONNECTION_MADE, PGRES_POLLING_ACTIVE},
                     {CONNECTION_AWAITING_RESPONSE, PGRES_POLLING_ACTIVE},
                     {CONNECTION_OK, PGRES_POLLING_OK}};
    int battements = 0;
    QTimer metronome;
    metronome.setTimerType(Qt::PreciseTimer);
    connect(&metronome, &QTimer::timeout, [&battements] { ++battements; });
    metronome.start(10);

    outils::appuyerSurTester(*fenetre);
    outils::attendreFinDuTest(*fenetre, delaiFin);

    // Without this count, the loop below would pass on an empty list.
    QCOMPARE(script.instantsPoll.size(), std::size_t(3));
    // The first interval runs from the start call, so the first poll has to wait its 200 ms too.
    auto precedent = script.instantStart;
    for (const auto instant : script.instantsPoll) {
        QVERIFY2(instant - precedent >= 200ms, "a poll came early");
        precedent = instant;
    }
    // Some 60 ticks fit in the 600 ms; a thread that slept would see few.
    QVERIFY2(battements > 30, qPrintable(QString("only %1 ticks during the test").arg(battements)));
}

void TestConnexion::dernierEtatPorteDUnTestAuSuivant()
{
    ScriptLibpq &script = scriptLibpq();
    script.etapes = {{CONNECTION_MADE, PGRES_POLLING_WRITING}, {CONNECTION_OK, PGRES_POLLING_OK}};
    outils::appuyerSurTester(*fenetre);
    outils::attendreFinDuTest(*fenetre, delaiFin);
    // The final CONNECTION_OK ended the attempt and was not recorded, so the last state is still
    // the one before it.
    QCOMPARE(dernierEtat, int(CONNECTION_MADE));

    // Empties the log and the counters but leaves dernierEtat alone, so what follows shows the
    // second attempt only.
    fenetre->EffacerClick();
    reinitialiserScriptLibpq();
    // The second attempt begins in the state the first one left. It equals dernierEtat, so no
    // state line is written and the echo is followed directly by the success.
    scriptLibpq().etatInitial = CONNECTION_MADE;
    scriptLibpq().etapes = {{CONNECTION_OK, PGRES_POLLING_OK}};
    outils::appuyerSurTester(*fenetre);
    outils::attendreFinDuTest(*fenetre, delaiFin);

    comparerJournal({{echoVide, clBlack}, {outils::succes, clGreen}});
    QCOMPARE(dernierEtat, int(CONNECTION_MADE));
    verifierHandleRendu();
}

void TestConnexion::effacerPendantUnTest()
{
    ScriptLibpq &script = scriptLibpq();
    script.etapes = {{CONNECTION_MADE, PGRES_POLLING_WRITING},
                     {CONNECTION_AWAITING_RESPONSE, PGRES_POLLING_READING},
                     {CONNECTION_OK, PGRES_POLLING_OK}};
    outils::appuyerSurTester(*fenetre);
    QTRY_COMPARE_WITH_TIMEOUT(script.appelsPoll, 1, 5000);
    QVERIFY(controle<QPushButton>(*fenetre, "Effacer")->isEnabled());
    QTest::mouseClick(controle<QPushButton>(*fenetre, "Effacer"), Qt::LeftButton);
    QCOMPARE(outils::journal(*fenetre)->toPlainText(), QString());
    // The first poll has already left CONNECTION_MADE, but a status is logged only at the next
    // step, so the last recorded one is still CONNECTION_STARTED. Clearing does not reset it;
    // otherwise a state already announced could be written again.
    QCOMPARE(dernierEtat, int(CONNECTION_STARTED));
    outils::attendreFinDuTest(*fenetre, delaiFin);

    // The echo and "Connexion en cours..." went with the clearing; the attempt carries on and
    // writes the rest.
    comparerJournal({{"Connecté au serveur...", clMaroon},
                     {"Attente d'une réponse du serveur...", clMaroon},
                     {outils::succes, clGreen}});
    verifierHandleRendu();
}

void TestConnexion::secondAppuiPendantUnTest()
{
    ScriptLibpq &script = scriptLibpq();
    script.etapes = {{CONNECTION_MADE, PGRES_POLLING_WRITING}, {CONNECTION_OK, PGRES_POLLING_OK}};
    outils::appuyerSurTester(*fenetre);
    QVERIFY(fenetre->testEnCours());

    outils::appuyerSurTester(*fenetre);
    // Called directly, the slot is not shielded by the disabled button, so it has to ignore the
    // call itself.
    fenetre->testerClick();
    outils::attendreFinDuTest(*fenetre, delaiFin);

    QCOMPARE(script.appelsStart, 1);
    QCOMPARE(outils::messages(*outils::journal(*fenetre)).count(echoVide), 1);
    verifierHandleRendu();
}

void TestConnexion::fermeturePendantUnTest()
{
    ScriptLibpq &script = scriptLibpq();
    script.etapes = {{CONNECTION_MADE, PGRES_POLLING_WRITING},
                     {CONNECTION_AWAITING_RESPONSE, PGRES_POLLING_READING},
                     {CONNECTION_OK, PGRES_POLLING_OK}};
    outils::appuyerSurTester(*fenetre);
    QTRY_COMPARE_WITH_TIMEOUT(script.appelsPoll, 1, 5000);
    const QString avant = outils::journal(*fenetre)->toPlainText();

    QVERIFY(fenetre->close());
    QVERIFY(!fenetre->testEnCours());
    // Over three polling intervals of 200 ms: a timer that survived the close would have polled
    // again by now.
    QTest::qWait(700);

    QCOMPARE(script.appelsPoll, 1);
    // Closing hides the window without destroying it, since fenetre still owns it, so its log can
    // be read and must have gained nothing.
    QCOMPARE(outils::journal(*fenetre)->toPlainText(), avant);
    verifierHandleRendu();
}

void TestConnexion::destructionPendantUnTest()
{
    scriptLibpq().etapes = {{CONNECTION_MADE, PGRES_POLLING_WRITING}, {CONNECTION_OK, PGRES_POLLING_OK}};
    outils::appuyerSurTester(*fenetre);
    // No event loop runs between the press and this line, so the destructor itself has to release
    // the handle. verifierHandleRendu() cannot be used afterwards because it reads the window.
    fenetre.reset();
    QCOMPARE(scriptLibpq().appelsFinish, 1);
    QCOMPARE(handlesOuverts(), 0);
}

void TestConnexion::sondageQuandLeSocketEstPret_data()
{
    QTest::addColumn<bool>("attenteLecture");
    QTest::newRow("rien à lire après POLLING_READING") << true;
    QTest::newRow("tampon plein après POLLING_WRITING") << false;
}

// libpq blocks when polled before its socket is ready, and with it the window:
// the program polls only once the socket can serve what libpq asked for.
void TestConnexion::sondageQuandLeSocketEstPret()
{
    QFETCH(bool, attenteLecture);
    PaireSockets sockets;
    ScriptLibpq &script = scriptLibpq();
    script.socket = sockets.cote();
    script.etapes = {{CONNECTION_MADE, attenteLecture ? PGRES_POLLING_READING : PGRES_POLLING_WRITING},
                     {CONNECTION_OK, PGRES_POLLING_OK}};

    outils::appuyerSurTester(*fenetre);
    QTRY_COMPARE_WITH_TIMEOUT(script.appelsPoll, 1, 5000);
    // Filled only after the first poll, the one whose result asks for writing. The next poll is at
    // least 200 ms away, which leaves time to fill the buffer before readiness matters.
    if (!attenteLecture)
        sockets.saturer();
    // Five polling intervals: a program guided by the timer alone would have polled again, while
    // this one must stay at one poll with the attempt still open.
    QTest::qWait(1000);
    QCOMPARE(script.appelsPoll, 1);
    QVERIFY(fenetre->testEnCours());

    // Makes the socket ready in the direction the first poll asked for, which must release the
    // second and last poll.
    if (attenteLecture)
        sockets.rendreLisible();
    else
        sockets.vider();
    outils::attendreFinDuTest(*fenetre, delaiFin);

    QCOMPARE(script.appelsPoll, 2);
    QCOMPARE(outils::messages(*outils::journal(*fenetre)).last(), outils::succes);
    verifierHandleRendu();
}

// The class is defined in a .cpp file, so the code moc generates for it is included below, after
// the definition it needs.
QTEST_MAIN(TestConnexion)
#include "tst_connexion.moc"
