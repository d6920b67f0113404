// The poll loop's rhythm against a real server: each PQconnectPoll should come
// 200 ms after the previous libpq step ended, never sooner, at most 5 ms later.
// The program is measured as it is: this executable defines PQconnectStart and
// PQconnectPoll itself, so the window's calls land here first, are timed, and
// go on to libpq's own functions.
//
//   TARVEL_PG_INFO=FICHIER rythme_succes [TESTS]   20 tests by default

#include "Application.h"
#include "MainForm.h"
#include "Outils.h"
#include "Statistiques.h"

#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using bench::Horloge;

constexpr double cadenceMs = 200.0;
constexpr double retardMaxAdmis = 5.0;  // ms
constexpr int delaiParTestMs = 30000;

struct Pas
{
    enum Genre { Depart, Etat, Sondage } genre;
    Horloge::time_point entree;
    Horloge::time_point sortie;
};

std::vector<Pas> journalDesPas;
// libpq runs the first step of the connection itself from inside PQconnectStart;
// that call is part of the start, not a poll of the window's.
int dansLibpq = 0;

template <typename Fonction>
Fonction suivante(const char *nom)
{
    void *adresse = dlsym(RTLD_NEXT, nom);
    if (!adresse) {
        std::fprintf(stderr, "rythme_succes : %s introuvable dans libpq\n", nom);
        std::abort();
    }
    return reinterpret_cast<Fonction>(adresse);
}

} // namespace

extern "C" PGconn *PQconnectStart(const char *conninfo)
{
    static const auto libpq = suivante<PGconn *(*)(const char *)>("PQconnectStart");
    ++dansLibpq;
    const Horloge::time_point entree = Horloge::now();
    PGconn *connexion = libpq(conninfo);
    const Horloge::time_point sortie = Horloge::now();
    --dansLibpq;
    journalDesPas.push_back({Pas::Depart, entree, sortie});
    return connexion;
}

extern "C" PostgresPollingStatusType PQconnectPoll(PGconn *conn)
{
    static const auto libpq = suivante<PostgresPollingStatusType (*)(PGconn *)>("PQconnectPoll");
    if (dansLibpq > 0)
        return libpq(conn);
    ++dansLibpq;
    const Horloge::time_point entree = Horloge::now();
    const PostgresPollingStatusType resultat = libpq(conn);
    const Horloge::time_point sortie = Horloge::now();
    --dansLibpq;
    journalDesPas.push_back({Pas::Sondage, entree, sortie});
    return resultat;
}

// The window reads the status at the top of every beat, before anything else:
// its call marks when the timer woke the window.
extern "C" ConnStatusType PQstatus(const PGconn *conn)
{
    static const auto libpq = suivante<ConnStatusType (*)(const PGconn *)>("PQstatus");
    if (dansLibpq > 0)
        return libpq(conn);
    const Horloge::time_point entree = Horloge::now();
    journalDesPas.push_back({Pas::Etat, entree, entree});
    return libpq(conn);
}

namespace {

// Waits for the test to end without adding timers of its own to the loop,
// so that nothing but the window's own events can delay its beat.
bool attendreFinDuTest(const TFPrinc &fenetre)
{
    bool delaiEcoule = false;
    QTimer delai;
    delai.setSingleShot(true);
    QObject::connect(&delai, &QTimer::timeout, &delai, [&delaiEcoule] { delaiEcoule = true; });
    delai.start(delaiParTestMs);
    while (fenetre.testEnCours() && !delaiEcoule)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return !fenetre.testEnCours();
}

// The same single-shot precise timer of 200 ms in the same loop, with no test
// running: how late this machine wakes such a timer anyway.
void mesurerReference(int mesures, std::vector<double> &retards)
{
    QTimer minuteur;
    minuteur.setTimerType(Qt::PreciseTimer);
    minuteur.setSingleShot(true);
    Horloge::time_point depart;
    bool sonne = false;
    QObject::connect(&minuteur, &QTimer::timeout, &minuteur, [&] {
        retards.push_back(bench::millisecondes(Horloge::now() - depart) - cadenceMs);
        sonne = true;
    });
    for (int i = 0; i < mesures; ++i) {
        sonne = false;
        depart = Horloge::now();
        minuteur.start(static_cast<int>(cadenceMs));
        while (!sonne)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

int sondagesEnregistres()
{
    return static_cast<int>(std::count_if(journalDesPas.begin(), journalDesPas.end(),
                                          [](const Pas &pas) { return pas.genre == Pas::Sondage; }));
}

bool succesAffiche(const TFPrinc &fenetre)
{
    const QList<outils::Ligne> lignes = outils::lignes(*outils::journal(fenetre));
    return !lignes.isEmpty() && lignes.last().message == outils::succes
        && lignes.last().couleur == clGreen;
}

// One poll of the window, measured against the end of the libpq step before it.
struct Sondage
{
    int rang = 0;              // 1 for the first poll of a test
    double ecart = 0;          // ms since the previous step ended
    int battements = 1;        // beats of 200 ms in that span; more than one when
                               // a beat found the socket not ready and polled nothing
    double retard = 0;         // ms past the beat that carried the poll
    double reveil = -1;        // of which: ms the timer woke the window late (-1: unknown)
    double travail = -1;       // of which: ms the window spent in the beat before polling
    double duree = 0;          // ms inside PQconnectPoll
};

std::vector<Sondage> analyser(const std::vector<Pas> &pas)
{
    std::vector<Sondage> sondages;
    const Pas *precedent = nullptr;
    const Pas *etat = nullptr;
    int rang = 0;
    for (const Pas &un : pas) {
        switch (un.genre) {
        case Pas::Depart:
            precedent = &un;
            etat = nullptr;
            rang = 0;
            break;
        case Pas::Etat:
            if (precedent)
                etat = &un;
            break;
        case Pas::Sondage:
            if (precedent) {
                Sondage sondage;
                sondage.rang = ++rang;
                sondage.ecart = bench::millisecondes(un.entree - precedent->sortie);
                sondage.battements = std::max(1, static_cast<int>(std::floor(sondage.ecart / cadenceMs)));
                const double attendu = sondage.battements * cadenceMs;
                sondage.retard = sondage.ecart - attendu;
                if (etat) {
                    sondage.reveil = bench::millisecondes(etat->entree - precedent->sortie) - attendu;
                    sondage.travail = bench::millisecondes(un.entree - etat->entree);
                }
                sondage.duree = bench::millisecondes(un.sortie - un.entree);
                sondages.push_back(sondage);
            }
            precedent = &un;
            etat = nullptr;
            break;
        }
    }
    return sondages;
}

template <typename Champ>
bench::Resume resumer(const std::vector<Sondage> &sondages, Champ champ, int rang = 0)
{
    std::vector<double> valeurs;
    for (const Sondage &sondage : sondages) {
        if ((rang == 0 || sondage.rang == rang) && sondage.*champ >= 0)
            valeurs.push_back(sondage.*champ);
    }
    return bench::resumer(valeurs);
}

void rapporterParRang(const std::vector<Sondage> &sondages)
{
    int rangMax = 0;
    for (const Sondage &sondage : sondages)
        rangMax = std::max(rangMax, sondage.rang);
    std::printf("  par rang dans le test (max en ms) : rang  nombre  retard  réveil  travail  durée du sondage\n");
    for (int rang = 1; rang <= rangMax; ++rang) {
        const bench::Resume retard = resumer(sondages, &Sondage::retard, rang);
        std::printf("  %37d  %6zu  %6.2f  %6.2f  %7.2f  %6.2f\n", rang, retard.nombre, retard.max,
                    resumer(sondages, &Sondage::reveil, rang).max, resumer(sondages, &Sondage::travail, rang).max,
                    resumer(sondages, &Sondage::duree, rang).max);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    const int tests = argc > 1 ? std::atoi(argv[1]) : 20;
    const outils::ServeurTest serveur =
        qEnvironmentVariableIsEmpty("TARVEL_PG_INFO") ? outils::ServeurTest() : outils::ServeurTest::lire();
    if (tests <= 0 || !serveur.present()) {
        std::fprintf(stderr, "usage : TARVEL_PG_INFO=FICHIER rythme_succes [TESTS]\n"
                             "(FICHIER : celui qu'écrit scripts/jetables/pg-jetable.sh demarrer)\n");
        return 2;
    }
    Application application(argc, argv);
    outils::environnementPgPropre();

    TFPrinc fenetre;
    outils::remplir(fenetre, serveur.hote, serveur.port, serveur.base, serveur.utilisateur, serveur.motDePasse);
    fenetre.show();
    if (!QTest::qWaitForWindowExposed(&fenetre))
        std::fprintf(stderr, "rythme_succes : la fenêtre n'a pas été exposée\n");
    auto *tester = outils::controle<QPushButton>(fenetre, "tester");

    journalDesPas.reserve(static_cast<std::size_t>(tests) * 32);
    std::vector<double> retardsReference;
    int reussis = 0;
    for (int i = 0; i < tests; ++i) {
        const int avant = sondagesEnregistres();
        QTest::mouseClick(tester, Qt::LeftButton);
        if (attendreFinDuTest(fenetre) && succesAffiche(fenetre))
            ++reussis;
        // As many beats again without a test, so that both meet the same spells of the machine.
        mesurerReference(sondagesEnregistres() - avant, retardsReference);
    }
    fenetre.close();

    const std::vector<Sondage> sondages = analyser(journalDesPas);
    const bench::Resume retards = resumer(sondages, &Sondage::retard);
    const bench::Resume ecarts = resumer(sondages, &Sondage::ecart);
    const bench::Resume reveils = resumer(sondages, &Sondage::reveil);
    const bench::Resume travaux = resumer(sondages, &Sondage::travail);
    const bench::Resume durees = resumer(sondages, &Sondage::duree);
    const bench::Resume reference = bench::resumer(retardsReference);
    int battementsSansSondage = 0;
    int enRetard = 0;
    double travailDesRetards = 0;
    for (const Sondage &sondage : sondages) {
        battementsSansSondage += sondage.battements - 1;
        if (sondage.retard > retardMaxAdmis) {
            ++enRetard;
            travailDesRetards = std::max(travailDesRetards, sondage.travail);
        }
    }

    const bool tousReussis = reussis == tests;
    const bool jamaisEnAvance = retards.nombre > 0 && retards.min >= 0.0;
    const bool jamaisEnRetard = retards.nombre > 0 && retards.max <= retardMaxAdmis;

    std::printf("Rythme des sondages contre PostgreSQL sur %s:%s, %d tests\n", qUtf8Printable(serveur.hote),
                qUtf8Printable(serveur.port), tests);
    std::printf("  tests réussis (« La connexion est établie. ») : %d/%d  %s\n", reussis, tests,
                bench::verdict(tousReussis));
    std::printf("  sondages mesurés : %zu ; battements sans sondage (socket pas prête) : %d\n", retards.nombre,
                battementsSansSondage);
    std::printf("  écart depuis la fin du pas précédent : min %.3f ms, max %.3f ms\n", ecarts.min, ecarts.max);
    std::printf("  retard sur la cadence de 200 ms : min %.3f ms (objectif ≥ 0)  %s\n", retards.min,
                bench::verdict(jamaisEnAvance));
    std::printf("                                    max %.3f ms (objectif ≤ %.0f)  %s\n", retards.max,
                retardMaxAdmis, bench::verdict(jamaisEnRetard));
    std::printf("                                    moyenne %.3f ms, p99 %.3f ms\n", retards.moyenne, retards.p99);
    std::printf("    dont réveil tardif du minuteur : moyenne %.3f ms, max %.3f ms\n", reveils.moyenne, reveils.max);
    std::printf("    dont travail de la fenêtre avant le sondage : moyenne %.3f ms, max %.3f ms\n", travaux.moyenne,
                travaux.max);
    std::printf("  durée d'un PQconnectPoll : moyenne %.3f ms, max %.3f ms\n", durees.moyenne, durees.max);
    rapporterParRang(sondages);
    std::printf("  référence, même minuteur de 200 ms entre les tests (%zu mesures) : retard moyen %.3f ms, "
                "p99 %.3f ms, max %.3f ms\n", reference.nombre, reference.moyenne, reference.p99, reference.max);
    if (enRetard > 0)
        std::printf("  sondages en retard de plus de %.0f ms : %d sur %zu ; travail de la fenêtre dans ces "
                    "battements : max %.3f ms\n", retardMaxAdmis, enRetard, retards.nombre, travailDesRetards);

    const bool atteint = tousReussis && jamaisEnAvance && jamaisEnRetard;
    std::printf("rythme_succes : %s\n", bench::verdict(atteint));
    return atteint ? 0 : 1;
}
