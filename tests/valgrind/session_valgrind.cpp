// A short session through the real window, built like the program itself and
// driven by a timer, short enough to run under valgrind memcheck: a success,
// the two kinds of failure, a second press during a test, and the window
// closed in the middle of one. Exit code 0 when every step saw what it expected, 1
// when one did not, 2 when the session hung.

#include "Application.h"
#include "MainForm.h"
#include "Outils.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Under memcheck everything runs some thirty times slower.
constexpr int delaiSessionMs = 600000;
// A step takes at least two ticks, one to start it and a later one to poll it, so a step is never
// judged on the tick that started it.
constexpr int pasMs = 50;

// One step of the session: agir runs once, finie is polled on later ticks until it returns true,
// then verifier runs once.
struct Etape
{
    const char *nom;
    std::function<void()> agir;
    std::function<bool()> finie;
    std::function<void()> verifier;
};

// Keeps references to the window and the server, so both must outlive it; main declares them
// first.
class Session
{
public:
    Session(TFPrinc &fenetreTestee, const outils::ServeurTest &serveurTest)
        : fenetre(fenetreTestee), serveur(serveurTest),
          tester(outils::controle<QPushButton>(fenetreTestee, "tester")),
          effacer(outils::controle<QPushButton>(fenetreTestee, "Effacer"))
    {
        // The order matters: closing comes last because it ends the event loop, and the step
        // before it leaves a test running for it to interrupt.
        etapes = {
            {"succès", [this] { lancer(serveur.motDePasse); }, [this] { return testFini(); },
             [this] { attendreIssue(outils::succes); }},
            {"mauvais mot de passe", [this] { lancer(QStringLiteral("pas-le-bon")); },
             [this] { return testFini(); },
             [this] { attendreIssue(outils::echecSondage); }},
            {"rejet immédiat", [this] { lancerSur(QStringLiteral("pas-une-adresse")); },
             [this] { return testFini(); },
             [this] { attendreIssue(outils::echecImmediat); }},
            {"second appui pendant un test", [this] { appuyerDeuxFois(); },
             [this] { return testFini(); },
             [this] {
                 attendreIssue(outils::succes);
                 // The log was cleared just before the first press, so a second test would show
                 // here as a second echo line.
                 verifier(outils::messages(*outils::journal(fenetre)).filter(outils::debutEcho).size() == 1,
                          "one test only");
             }},
            {"test en cours", [this] { lancer(serveur.motDePasse); }, [this] { return depuis.elapsed() >= 300; },
             [this] { verifier(fenetre.testEnCours(), "the test still runs when the window is closed"); }},
            // The loop ends with the last window: what follows the close is
            // checked at once.
            {"fermeture pendant le test", [this] { fermer(); }, [] { return true; }, [] {}},
        };
        // Only arms the timer: no step runs until main has shown the window and entered the event
        // loop.
        demarrer();
    }

    // Comparing the counts catches a loop that ended early: with three of the six steps started,
    // the result is 1 even if no check failed.
    int resultat() const { return echecs == 0 && commencees == etapes.size() ? 0 : 1; }

private:
    void demarrer()
    {
        pas.setInterval(pasMs);
        QObject::connect(&pas, &QTimer::timeout, [this] { avancer(); });
        pas.start();
    }

    void avancer()
    {
        // Reached if the loop still runs after the last step; it keeps the index below within
        // bounds.
        if (courante >= etapes.size()) {
            pas.stop();
            return;
        }
        Etape &etape = etapes[courante];
        if (!commencee) {
            std::fprintf(stderr, "session: %s\n", etape.nom);
            depuis.start();
            commencee = true;
            ++commencees;
            etape.agir();
            return;
        }
        // There is no deadline per step: one that never finishes is ended by the guard timer in
        // main.
        if (!etape.finie())
            return;
        etape.verifier();
        // Moves on only after verifier, which names the failing step through this index.
        ++courante;
        commencee = false;
    }

    bool testFini() const { return !fenetre.testEnCours(); }

    void lancerSur(const QString &ip, const QString &motDePasse)
    {
        outils::remplir(fenetre, ip, serveur.port, serveur.base, serveur.utilisateur, motDePasse);
        // Clearing before the press keeps an outcome logged by an earlier step from satisfying
        // this step's check.
        effacer->click();
        tester->click();
    }
    void lancerSur(const QString &ip) { lancerSur(ip, serveur.motDePasse); }
    void lancer(const QString &motDePasse) { lancerSur(serveur.hote, motDePasse); }

    void appuyerDeuxFois()
    {
        lancer(serveur.motDePasse);
        verifier(fenetre.testEnCours(), "a test runs");
        verifier(!tester->isEnabled(), "the button is disabled during a test");
        tester->click();
        // click() does nothing on a disabled button, so the slot is also called directly to reach
        // the window's own handling of a second start.
        fenetre.testerClick();
        verifier(fenetre.testEnCours(), "the first test still runs");
    }

    void fermer()
    {
        const qsizetype avant = outils::messages(*outils::journal(fenetre)).size();
        fenetre.close();
        verifier(!fenetre.testEnCours(), "closing released the handle");
        verifier(outils::messages(*outils::journal(fenetre)).size() == avant, "nothing written on closing");
    }

    // Reads the log once without waiting, since finie has already returned true; the outcome must
    // equal a whole message.
    void attendreIssue(const QString &issue)
    {
        const QStringList lignes = outils::messages(*outils::journal(fenetre));
        verifier(lignes.contains(issue), qPrintable(QStringLiteral("outcome \"%1\"").arg(issue)));
        verifier(tester->isEnabled(), "the button is enabled again");
    }

    // Counts a failure and carries on, so one run can report several.
    void verifier(bool condition, const char *quoi)
    {
        if (condition)
            return;
        ++echecs;
        std::fprintf(stderr, "session: FAILED in \"%s\": %s\n", etapes[courante].nom, quoi);
    }

    TFPrinc &fenetre;
    const outils::ServeurTest &serveur;
    QPushButton *tester;
    QPushButton *effacer;
    std::vector<Etape> etapes;
    std::size_t courante = 0;
    bool commencee = false;
    std::size_t commencees = 0;
    QElapsedTimer depuis;
    QTimer pas;
    int echecs = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    outils::environnementPgPropre();
    const outils::ServeurTest serveur = outils::ServeurTest::lire();
    if (!serveur.present()) {
        std::fprintf(stderr, "session: no throwaway server: TARVEL_PG_INFO does not describe one\n");
        return 1;
    }

    Application application(argc, argv);
    TFPrinc fenetre;
    FPrinc = &fenetre;
    Session session(fenetre, serveur);

    QTimer garde;
    garde.setSingleShot(true);
    bool bloquee = false;
    QObject::connect(&garde, &QTimer::timeout, [&bloquee] {
        bloquee = true;
        std::fprintf(stderr, "session: hung\n");
        // The exit code of the loop is ignored; the flag set above is what makes main return 2.
        QCoreApplication::exit();
    });
    garde.start(delaiSessionMs);

    fenetre.show();
    Application::exec();
    // Cleared while the window still exists, so the global never points to a destroyed one.
    FPrinc = nullptr;
    return bloquee ? 2 : session.resultat();
}
