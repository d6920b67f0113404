// Start-up of the program against a bare Qt window with the same controls:
// each is started many times, in turns, from process creation to its first
// paint and on to its exit; medians of these times, of processor time and of
// peak memory are compared, on the platform that QT_QPA_PLATFORM names. The
// milestones both write on the way (bench/Jalons.h) split the time to the
// first paint into phases, compared the same way: where the program's extra
// time goes.
//
//   mesure_demarrage [LANCEMENTS] [TARVEL]
//
// demarrage_tarvel and fenetre_nue are taken beside this executable. TARVEL,
// the built program itself, if given, is started once and its peak memory
// read after a second on screen, as a check that the harness weighs the same.

#include "Statistiques.h"

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using bench::Horloge;

constexpr int echauffements = 2;
constexpr unsigned delaiParLancement = 20;  // s; a run that never closes is killed

// Written by both programs, in this order; the last is the first paint.
constexpr std::array<const char *, 6> jalons{"main", "application", "fenetre", "show", "exposition",
                                             "premier-affichage"};
// The phase that each milestone ends, and the exit's.
constexpr std::array<const char *, jalons.size() + 1> phases{
    "lancement → main()",      "application",       "fenêtre construite", "show()",
    "show() → exposition",     "exposition → image", "image → sortie"};

struct Lancement
{
    std::array<double, jalons.size()> jalonsMs{};  // from fork
    double murMs = 0;
    double processeurMs = 0;
    double memoireMio = 0;
    bool reussi = false;
};

std::string dossierDeCetExecutable()
{
    std::string chemin(4096, '\0');
    const ssize_t longueur = ::readlink("/proc/self/exe", chemin.data(), chemin.size() - 1);
    chemin.resize(longueur > 0 ? static_cast<std::size_t>(longueur) : 0);
    return chemin.substr(0, chemin.rfind('/') + 1);
}

// Qt's warnings would drown the report; the standard output goes to the
// launcher when it wants it.
void rediriger(int sortie)
{
    const int nul = ::open("/dev/null", O_WRONLY);
    if (nul >= 0) {
        ::dup2(sortie >= 0 ? sortie : nul, STDOUT_FILENO);
        ::dup2(nul, STDERR_FILENO);
        ::close(nul);
    }
}

pid_t demarrer(const std::string &programme, int sortie)
{
    const pid_t enfant = ::fork();
    if (enfant == 0) {
        rediriger(sortie);
        ::alarm(delaiParLancement);
        ::execl(programme.c_str(), programme.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    return enfant;
}

// The milestones as the run wrote them, in ms from its start; false when one
// is missing.
bool lireJalons(int entree, Horloge::time_point debut, std::array<double, jalons.size()> &jalonsMs)
{
    std::string texte = "\n";
    char tampon[256];
    for (ssize_t lus; (lus = ::read(entree, tampon, sizeof tampon)) > 0;)
        texte.append(tampon, static_cast<std::size_t>(lus));
    for (std::size_t i = 0; i < jalons.size(); ++i) {
        const std::string marque = std::string("\n") + jalons[i] + ' ';
        const std::size_t position = texte.find(marque);
        if (position == std::string::npos)
            return false;
        const long long nanosecondes = std::strtoll(texte.c_str() + position + marque.size(), nullptr, 10);
        const Horloge::time_point instant(
            std::chrono::duration_cast<Horloge::duration>(std::chrono::nanoseconds(nanosecondes)));
        jalonsMs[i] = bench::millisecondes(instant - debut);
    }
    return true;
}

double millisecondes(const timeval &duree)
{
    return static_cast<double>(duree.tv_sec) * 1e3 + static_cast<double>(duree.tv_usec) / 1e3;
}

Lancement lancer(const std::string &programme)
{
    Lancement lancement;
    int tube[2];
    if (::pipe2(tube, O_CLOEXEC) != 0)
        return lancement;
    const Horloge::time_point debut = Horloge::now();
    const pid_t enfant = demarrer(programme, tube[1]);
    ::close(tube[1]);
    int etat = 0;
    rusage usage{};
    const bool attendu = enfant > 0 && ::wait4(enfant, &etat, 0, &usage) == enfant;
    const Horloge::time_point fin = Horloge::now();
    const bool jalonne = lireJalons(tube[0], debut, lancement.jalonsMs);
    ::close(tube[0]);
    if (!attendu || !jalonne)
        return lancement;
    lancement.murMs = bench::millisecondes(fin - debut);
    lancement.processeurMs = millisecondes(usage.ru_utime) + millisecondes(usage.ru_stime);
    lancement.memoireMio = static_cast<double>(usage.ru_maxrss) / 1024.0;
    lancement.reussi = WIFEXITED(etat) && WEXITSTATUS(etat) == 0;
    return lancement;
}

struct Serie
{
    std::vector<double> affichage, mur, processeur, memoire;
    std::array<std::vector<double>, phases.size()> dureesPhases;
    int echecs = 0;

    void ajouter(const Lancement &lancement)
    {
        if (!lancement.reussi) {
            ++echecs;
            return;
        }
        affichage.push_back(lancement.jalonsMs.back());
        mur.push_back(lancement.murMs);
        double precedent = 0;
        for (std::size_t i = 0; i < jalons.size(); ++i) {
            dureesPhases[i].push_back(lancement.jalonsMs[i] - precedent);
            precedent = lancement.jalonsMs[i];
        }
        dureesPhases.back().push_back(lancement.murMs - precedent);
        processeur.push_back(lancement.processeurMs);
        memoire.push_back(lancement.memoireMio);
    }
};

// Peak memory of a program that never ends by itself, after a second on screen.
double memoireApresUneSeconde(const std::string &programme)
{
    const pid_t enfant = demarrer(programme, -1);
    if (enfant < 0)
        return 0;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    double memoire = 0;
    std::ifstream etat("/proc/" + std::to_string(enfant) + "/status");
    for (std::string ligne; std::getline(etat, ligne);) {
        if (ligne.rfind("VmHWM:", 0) == 0)
            memoire = std::strtod(ligne.c_str() + 6, nullptr) / 1024.0;
    }
    ::kill(enfant, SIGTERM);
    int statut = 0;
    ::waitpid(enfant, &statut, 0);
    return memoire;
}

// Each target is a highest ratio to the bare window's median; 0 sets none.
struct Objectifs
{
    double affichage, sortie, memoire;
};

// On a real X display the window icon is made when the window shows: there
// the first frame is held to a target, and the exit more tightly. Offscreen
// no icon is ever made.
Objectifs objectifsPour(std::string_view plateforme)
{
    if (plateforme == "xcb")
        return {1.10, 1.05, 1.10};
    return {0, 1.10, 1.10};
}

bool comparer(const char *grandeur, const char *unite, const std::vector<double> &programme,
              const std::vector<double> &temoin, double objectif)
{
    const bench::Resume a = bench::resumer(programme);
    const bench::Resume b = bench::resumer(temoin);
    const double rapport = b.mediane > 0 ? a.mediane / b.mediane : 0;
    // The two runs of a pair follow each other, so a busy spell of the
    // machine falls on both: the median of the pairs' own ratios tells the
    // programs apart under a load that spreads the medians themselves.
    std::vector<double> parPaire;
    for (std::size_t i = 0; i < programme.size() && i < temoin.size(); ++i)
        parPaire.push_back(programme[i] / temoin[i]);
    std::printf("  %s tarvel %7.2f %-3s [%.1f–%.1f]  fenêtre nue %7.2f %-3s [%.1f–%.1f]  rapport %.3f (par paire %.3f)",
                bench::colonne(grandeur, 24).c_str(), a.mediane, unite, a.p25, a.p75, b.mediane, unite, b.p25, b.p75,
                rapport, bench::resumer(parPaire).mediane);
    if (objectif <= 0) {
        std::printf("\n");
        return true;
    }
    const bool atteint = rapport > 0 && rapport <= objectif;
    std::printf("  ≤ %.2f %s\n", objectif, bench::verdict(atteint));
    return atteint;
}

// Where the time goes: each phase's medians side by side and their
// difference, which need not add up to that of the totals.
void detaillerPhases(const Serie &programme, const Serie &temoin)
{
    std::printf("  phases, médianes          tarvel   fenêtre nue  écart\n");
    for (std::size_t i = 0; i < phases.size(); ++i) {
        const double a = bench::resumer(programme.dureesPhases[i]).mediane;
        const double b = bench::resumer(temoin.dureesPhases[i]).mediane;
        std::printf("    %s %7.2f ms  %7.2f ms  %+6.2f ms\n", bench::colonne(phases[i], 22).c_str(), a, b, a - b);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    const int lancements = argc > 1 ? std::atoi(argv[1]) : 40;
    if (lancements <= 0) {
        std::fprintf(stderr, "usage : mesure_demarrage [LANCEMENTS] [TARVEL]\n");
        return 2;
    }
    const std::string dossier = dossierDeCetExecutable();
    const std::string programme = dossier + "demarrage_tarvel";
    const std::string temoin = dossier + "fenetre_nue";

    for (int i = 0; i < echauffements; ++i) {
        lancer(programme);
        lancer(temoin);
    }
    Serie serieProgramme, serieTemoin;
    // In pairs, so that a busy spell of the machine weighs on both alike, and
    // in a random order within each pair, so that no periodic load outside
    // falls always on the same one.
    std::mt19937 hasard(std::random_device{}());
    for (int i = 0; i < lancements; ++i) {
        const bool programmeDAbord = (hasard() & 1U) != 0;
        if (programmeDAbord)
            serieProgramme.ajouter(lancer(programme));
        serieTemoin.ajouter(lancer(temoin));
        if (!programmeDAbord)
            serieProgramme.ajouter(lancer(programme));
    }

    const char *plateforme = std::getenv("QT_QPA_PLATFORM");
    const Objectifs objectifs = objectifsPour(plateforme ? plateforme : "");
    std::printf("Démarrage jusqu'au premier affichage puis sortie, plateforme %s, médianes [quartiles] de %d "
                "lancements (objectifs : rapports à la fenêtre nue)\n",
                plateforme ? plateforme : "par défaut", lancements);
    if (serieProgramme.echecs > 0 || serieTemoin.echecs > 0) {
        std::printf("  lancements en échec : tarvel %d, fenêtre nue %d  MANQUÉ\n", serieProgramme.echecs,
                    serieTemoin.echecs);
        std::printf("mesure_demarrage : MANQUÉ\n");
        return 1;
    }
    bool atteint = comparer("jusqu'au 1er affichage", "ms", serieProgramme.affichage, serieTemoin.affichage,
                            objectifs.affichage);
    atteint &= comparer("jusqu'à la sortie", "ms", serieProgramme.mur, serieTemoin.mur, objectifs.sortie);
    comparer("processeur (u+s)", "ms", serieProgramme.processeur, serieTemoin.processeur, 0);
    atteint &= comparer("mémoire (pic RSS)", "Mio", serieProgramme.memoire, serieTemoin.memoire, objectifs.memoire);
    detaillerPhases(serieProgramme, serieTemoin);
    if (argc > 2) {
        std::printf("  contrôle : le programme lui-même, pic RSS après 1 s à l'écran : %.2f Mio\n",
                    memoireApresUneSeconde(argv[2]));
    }
    std::printf("mesure_demarrage : %s\n", bench::verdict(atteint));
    return atteint ? 0 : 1;
}
