// The window must stay responsive while a test waits on a server that never
// answers. A 5 ms timer on the window's thread shows how late the event loop
// gets to it, at rest, during tests against two silent peers and, when a
// server is at hand, during successful tests one after the other; a second
// pass, without that timer, measures the processor time a silent wait costs.
//
//   [TARVEL_PG_INFO=FICHIER] boucle_silencieuse [SECONDES]   5 s per measure by default

#include "Application.h"
#include "MainForm.h"
#include "Outils.h"
#include "Pairs.h"
#include "Statistiques.h"

#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

using bench::Horloge;

constexpr double ecartMaxAdmis = 16.0;         // ms, one frame at 60 Hz
constexpr double processeurMaxAdmis = 5.0;     // ms of processor per second waited

class Metronome
{
public:
    Metronome()
    {
        minuteur.setTimerType(Qt::PreciseTimer);
        minuteur.setInterval(5);
        QObject::connect(&minuteur, &QTimer::timeout, &minuteur, [this] { battre(); });
    }

    void demarrer()
    {
        ecarts.clear();
        debut = dernier = Horloge::now();
        pire = 0;
        finDuPire = debut;
        minuteur.start();
    }

    Horloge::time_point debutMesure() const { return debut; }

    // When the longest gap ended, in ms after the start.
    double instantDuPire() const { return bench::millisecondes(finDuPire - debut); }

    bench::Resume arreter()
    {
        minuteur.stop();
        return bench::resumer(ecarts);
    }

private:
    void battre()
    {
        const Horloge::time_point maintenant = Horloge::now();
        const double ecart = bench::millisecondes(maintenant - dernier);
        ecarts.push_back(ecart);
        if (ecart > pire) {
            pire = ecart;
            finDuPire = maintenant;
        }
        dernier = maintenant;
    }

    QTimer minuteur;
    std::vector<double> ecarts;
    Horloge::time_point debut, dernier, finDuPire;
    double pire = 0;
};

void attendre(int millisecondes)
{
    QEventLoop boucle;
    QTimer::singleShot(millisecondes, Qt::PreciseTimer, &boucle, &QEventLoop::quit);
    boucle.exec();
}

double tempsProcesseurMs()
{
    timespec instant{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &instant);
    return static_cast<double>(instant.tv_sec) * 1e3 + static_cast<double>(instant.tv_nsec) / 1e6;
}

void montrer(TFPrinc &fenetre)
{
    fenetre.show();
    if (!QTest::qWaitForWindowExposed(&fenetre))
        std::fprintf(stderr, "boucle_silencieuse : la fenêtre n'a pas été exposée\n");
}

void preparer(TFPrinc &fenetre, std::uint16_t port)
{
    outils::remplir(fenetre, QStringLiteral("127.0.0.1"), QString::number(port), QStringLiteral("tarvel"),
                    QStringLiteral("tarvel"), QStringLiteral("sans-importance"));
    montrer(fenetre);
}

void cliquerTester(const TFPrinc &fenetre)
{
    QTest::mouseClick(outils::controle<QPushButton>(fenetre, "tester"), Qt::LeftButton);
}

QString dernierMessage(const TFPrinc &fenetre)
{
    const QList<outils::Ligne> lignes = outils::lignes(*outils::journal(fenetre));
    return lignes.isEmpty() ? QString() : lignes.last().message;
}

struct Deroulement
{
    bool tester = false;
    std::uint16_t port = 0;
};

struct Reactivite
{
    bench::Resume ecarts;
    double pireApresClic = 0;  // ms from the click to the end of the longest gap
    double dureeMs = 0;        // from the click to the closing
    bool enAttente = false;  // the test was still waiting when the window closed
    QString etat;            // the log's last line then
};

// Ticks from before the click until after the window has closed: the click,
// the wait and the abandon of the test are all inside the measure.
Reactivite mesurerReactivite(Deroulement deroulement, int dureeMs)
{
    Reactivite reactivite;
    Metronome metronome;
    {
        TFPrinc fenetre;
        preparer(fenetre, deroulement.port);
        metronome.demarrer();
        attendre(500);
        const Horloge::time_point clic = Horloge::now();
        if (deroulement.tester)
            cliquerTester(fenetre);
        attendre(dureeMs);
        reactivite.dureeMs = bench::millisecondes(Horloge::now() - clic);
        reactivite.pireApresClic = metronome.instantDuPire() - bench::millisecondes(clic - metronome.debutMesure());
        reactivite.enAttente = fenetre.testEnCours();
        reactivite.etat = dernierMessage(fenetre);
        fenetre.close();
        attendre(300);
    }
    reactivite.ecarts = metronome.arreter();
    return reactivite;
}

struct Enchainement
{
    bench::Resume ecarts;
    int tests = 0;
    int reussis = 0;
};

// Successful tests one after the other against a real server: the steps in
// which libpq does real work (SCRAM's key derivation above all) run on the
// window's thread too.
Enchainement mesurerTestsReussis(const outils::ServeurTest &serveur, int dureeMs)
{
    Enchainement enchainement;
    Metronome metronome;
    {
        TFPrinc fenetre;
        outils::remplir(fenetre, serveur.hote, serveur.port, serveur.base, serveur.utilisateur, serveur.motDePasse);
        montrer(fenetre);
        QTimer relance;
        relance.setInterval(20);
        QObject::connect(&relance, &QTimer::timeout, &relance, [&] {
            if (fenetre.testEnCours())
                return;
            if (enchainement.tests > 0 && dernierMessage(fenetre) == outils::succes)
                ++enchainement.reussis;
            ++enchainement.tests;
            cliquerTester(fenetre);
        });
        metronome.demarrer();
        attendre(500);
        relance.start();
        attendre(dureeMs);
        relance.stop();
        // The test under way when the time ran out is not counted.
        --enchainement.tests;
        fenetre.close();
        attendre(300);
    }
    enchainement.ecarts = metronome.arreter();
    return enchainement;
}

struct Consommation
{
    double parSeconde = 0;  // ms of processor per second of wall time
    bool enAttente = false;
};

Consommation mesurerProcesseur(Deroulement deroulement, int dureeMs)
{
    TFPrinc fenetre;
    preparer(fenetre, deroulement.port);
    attendre(300);
    if (deroulement.tester)
        cliquerTester(fenetre);
    const double processeurAvant = tempsProcesseurMs();
    const Horloge::time_point avant = Horloge::now();
    attendre(dureeMs);
    const double processeur = tempsProcesseurMs() - processeurAvant;
    const double mur = bench::millisecondes(Horloge::now() - avant);
    Consommation consommation{processeur / (mur / 1000.0), fenetre.testEnCours()};
    fenetre.close();
    return consommation;
}

const char *ouiNon(bool valeur)
{
    return valeur ? "oui" : "non";
}

bool rapporterReactivite(const char *nom, const Reactivite &mesure, bool tester)
{
    const bool atteint = mesure.ecarts.max <= ecartMaxAdmis && (!tester || mesure.enAttente);
    std::printf("  %s écart max %6.2f ms  p99 %5.2f ms  moyenne %5.2f ms  (%zu tops)",
                bench::colonne(nom, 30).c_str(), mesure.ecarts.max, mesure.ecarts.p99, mesure.ecarts.moyenne,
                mesure.ecarts.nombre);
    if (tester)
        std::printf("  test en attente à la fermeture : %s, dernière ligne « %s »", ouiNon(mesure.enAttente),
                    qUtf8Printable(mesure.etat));
    std::printf("  %s\n", bench::verdict(atteint));
    if (mesure.ecarts.max > ecartMaxAdmis)
        std::printf("    le plus long écart a pris fin %.1f ms après le clic (fermeture à %.1f ms)\n",
                    mesure.pireApresClic, mesure.dureeMs);
    return atteint;
}

bool rapporterEnchainement(const char *nom, const Enchainement &mesure)
{
    const bool atteint = mesure.ecarts.max <= ecartMaxAdmis && mesure.tests > 0 && mesure.reussis == mesure.tests;
    std::printf("  %s écart max %6.2f ms  p99 %5.2f ms  moyenne %5.2f ms  (%zu tops)  tests réussis : %d/%d  %s\n",
                bench::colonne(nom, 30).c_str(), mesure.ecarts.max, mesure.ecarts.p99, mesure.ecarts.moyenne,
                mesure.ecarts.nombre, mesure.reussis, mesure.tests, bench::verdict(atteint));
    return atteint;
}

// The window at rest has its own small cost (the caret blinks in the log);
// what a waiting test adds is the difference.
bool rapporterConsommation(const char *nom, const Consommation &mesure, const Consommation *repos = nullptr)
{
    const bool tester = repos != nullptr;
    const bool atteint = mesure.parSeconde <= processeurMaxAdmis && (!tester || mesure.enAttente);
    std::printf("  %s %6.3f ms de processeur par seconde", bench::colonne(nom, 30).c_str(), mesure.parSeconde);
    if (tester)
        std::printf(" (%+.3f sur le repos)  test en attente à la fin : %s", mesure.parSeconde - repos->parSeconde,
                    ouiNon(mesure.enAttente));
    std::printf("  %s\n", bench::verdict(atteint));
    return atteint;
}

} // namespace

int main(int argc, char *argv[])
{
    Application application(argc, argv);
    Application::setQuitOnLastWindowClosed(false);
    outils::environnementPgPropre();
    const int dureeMs = argc > 1 ? std::atoi(argv[1]) * 1000 : 5000;
    if (dureeMs <= 0) {
        std::fprintf(stderr, "usage : boucle_silencieuse [SECONDES]\n");
        return 2;
    }

    outils::PairFaux muet(outils::Comportement::Muet);
    const outils::EcouteSaturee sansPoignee;
    const bool poigneeBloquee = sansPoignee.connexionsBloquees();

    const Deroulement repos{false, muet.serverPort()};
    const Deroulement versMuet{true, muet.serverPort()};
    const Deroulement versSansPoignee{true, sansPoignee.port};
    const char *nomRepos = "fenêtre au repos (référence)";
    const char *nomMuet = "pair qui accepte et se tait";
    const char *nomSansPoignee = "pair sans poignée de main";

    bool atteint = true;
    std::printf("Réactivité : minuteur de 5 ms sur le fil de la fenêtre, %d s par mesure "
                "(objectif : écart max ≤ %.0f ms)\n", dureeMs / 1000, ecartMaxAdmis);
    std::printf("  pair sans poignée de main sur le port %u : un connect() vers lui %s\n",
                static_cast<unsigned>(sansPoignee.port),
                poigneeBloquee ? "reste en attente (vérifié)" : "aboutit : le noyau répond malgré la file pleine");
    const bool reposAtteint = rapporterReactivite(nomRepos, mesurerReactivite(repos, dureeMs), false);
    bool reactif = rapporterReactivite(nomMuet, mesurerReactivite(versMuet, dureeMs), true);
    if (poigneeBloquee) {
        reactif &= rapporterReactivite(nomSansPoignee, mesurerReactivite(versSansPoignee, dureeMs), true);
    } else {
        std::printf("  %s non mesuré : ce noyau achève la poignée de main malgré la file pleine\n",
                    bench::colonne(nomSansPoignee, 30).c_str());
    }
    const outils::ServeurTest serveur =
        qEnvironmentVariableIsEmpty("TARVEL_PG_INFO") ? outils::ServeurTest() : outils::ServeurTest::lire();
    if (serveur.present()) {
        reactif &= rapporterEnchainement("serveur réel, tests enchaînés", mesurerTestsReussis(serveur, dureeMs));
    } else {
        std::printf("  %s non mesuré : TARVEL_PG_INFO ne désigne pas de serveur\n",
                    bench::colonne("serveur réel, tests enchaînés", 30).c_str());
    }
    if (!reactif && !reposAtteint)
        std::printf("  (la fenêtre au repos dépasse aussi l'objectif : la machine retarde la boucle)\n");
    atteint &= reactif;

    std::printf("Processeur pendant l'attente, sans le minuteur de 5 ms, %d s par mesure "
                "(objectif : ≤ %.0f ms par seconde)\n", dureeMs / 1000, processeurMaxAdmis);
    const Consommation auRepos = mesurerProcesseur(repos, dureeMs);
    rapporterConsommation(nomRepos, auRepos);
    atteint &= rapporterConsommation(nomMuet, mesurerProcesseur(versMuet, dureeMs), &auRepos);
    if (poigneeBloquee)
        atteint &= rapporterConsommation(nomSansPoignee, mesurerProcesseur(versSansPoignee, dureeMs), &auRepos);

    std::printf("boucle_silencieuse : %s\n", bench::verdict(atteint));
    return atteint ? 0 : 1;
}
