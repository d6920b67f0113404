#pragma once

// Peers on loopback that behave as no healthy server does. They serve on the
// thread that made them, through its event loop: a window that blocked inside
// libpq would keep them from even accepting. They speak through the
// platform's sockets, so that the suites need nothing of Qt beyond its core.

#include "Sockets.h"

#include <QSocketNotifier>
#include <QTimer>

#include <memory>
#include <vector>

namespace outils {

enum class Comportement {
    Muet,              // accepts, then never says a word
    MuetApresOuiATls,  // accepts TLS, then never answers the client's hello
    Charabia,          // answers anything with text that is no protocol
    Raccroche,         // hangs up at once
};

// One connection a peer accepted, with what it has seen of the client.
class ConnexionAcceptee
{
public:
    explicit ConnexionAcceptee(int socket) : socket(socket) { sockets::rendreNonBloquant(socket); }
    ~ConnexionAcceptee() { fermer(); }
    ConnexionAcceptee(const ConnexionAcceptee &) = delete;
    ConnexionAcceptee &operator=(const ConnexionAcceptee &) = delete;

    // Whether the client has closed its end: whatever it sent before is
    // read and dropped on the way to the end of the stream.
    bool clientParti()
    {
        if (socket < 0)
            return true;
        char tampon[4096];
        for (;;) {
            const long long lus = sockets::recevoir(socket, tampon, sizeof tampon);
            if (lus > 0)
                continue;
            return lus == 0 || !sockets::bloquerait();
        }
    }

    void fermer()
    {
        if (lecture)
            lecture->stop();
        if (socket >= 0)
            sockets::fermer(socket);
        socket = -1;
    }

    int socket;
    std::unique_ptr<QTimer> lecture;
    bool ouiATls = false;
    bool bonjourTlsRecu = false;
};

class PairFaux
{
public:
    explicit PairFaux(Comportement comportement)
        : comportement(comportement)
    {
        sockaddr_in adresse;
        ecoute = sockets::ecouter(8, adresse);
        port = ntohs(adresse.sin_port);
        sockets::rendreNonBloquant(ecoute);
        accueil = std::make_unique<QSocketNotifier>(ecoute, QSocketNotifier::Read);
        QObject::connect(accueil.get(), &QSocketNotifier::activated, accueil.get(), [this] { accueillir(); });
    }
    ~PairFaux()
    {
        ouvertes.clear();
        accueil.reset();
        sockets::fermer(ecoute);
    }
    PairFaux(const PairFaux &) = delete;
    PairFaux &operator=(const PairFaux &) = delete;

    quint16 serverPort() const { return port; }

    int connexionsRecues = 0;
    std::vector<std::unique_ptr<ConnexionAcceptee>> ouvertes;
    const Comportement comportement;

private:
    void accueillir()
    {
        for (;;) {
            const int client = sockets::accepter(ecoute);
            if (client < 0)
                return;
            ++connexionsRecues;
            ouvertes.push_back(std::make_unique<ConnexionAcceptee>(client));
            servir(*ouvertes.back());
        }
    }

    void servir(ConnexionAcceptee &connexion)
    {
        switch (comportement) {
        case Comportement::Muet:
            // Never read either: what the client sent stays unread.
            break;
        case Comportement::MuetApresOuiATls:
            lireAvec(connexion, [&connexion] {
                if (connexion.ouiATls) {
                    connexion.bonjourTlsRecu = true;
                } else {
                    connexion.ouiATls = true;
                    sockets::envoyer(connexion.socket, "S", 1);
                }
            });
            break;
        case Comportement::Charabia:
            lireAvec(connexion, [&connexion] {
                static const char charabia[] = "garbage from a peer that is no server\n";
                sockets::envoyer(connexion.socket, charabia, sizeof charabia - 1);
            });
            break;
        case Comportement::Raccroche:
            connexion.fermer();
            break;
        }
    }

    // Each time the client's bytes arrive they are read whole, then answered;
    // once the client has gone the connection is closed. Read on a short
    // timer rather than a socket notifier, whose wake-ups follow each
    // platform's rules (level-triggered on Linux, re-armed by a read on
    // Windows): a wake-up missed would pass for a silent client. Whether the
    // stream ended is settled before answering: Wine's send clears the error
    // that recv left, and the answer would then close the connection.
    template<typename Reponse>
    void lireAvec(ConnexionAcceptee &connexion, Reponse repondre)
    {
        connexion.lecture = std::make_unique<QTimer>();
        QObject::connect(connexion.lecture.get(), &QTimer::timeout, connexion.lecture.get(),
                         [&connexion, repondre] {
                             char tampon[4096];
                             long long lus = 0, total = 0;
                             while ((lus = sockets::recevoir(connexion.socket, tampon, sizeof tampon)) > 0)
                                 total += lus;
                             const bool fini = lus == 0 || (lus < 0 && !sockets::bloquerait());
                             if (total > 0)
                                 repondre();
                             if (fini)
                                 connexion.fermer();
                         });
        connexion.lecture->start(5);
    }

    int ecoute = -1;
    quint16 port = 0;
    std::unique_ptr<QSocketNotifier> accueil;
};

// A listener whose accept queue is full, so that the kernel drops further
// connection requests: a connect() to it never completes, like one to a
// server behind a firewall that drops packets.
class EcouteSaturee
{
public:
    EcouteSaturee()
    {
        sockaddr_in adresse;
        ecoute = sockets::ecouter(0, adresse);
        port = ntohs(adresse.sin_port);
        // Fill the queue until a connection request stays unanswered.
        for (int i = 0; i < 8; ++i) {
            const int client = sockets::tcp();
            sockets::rendreNonBloquant(client);
            sockets::connecterSansAttendre(client, adresse);
            clients.push_back(client);
        }
    }
    ~EcouteSaturee()
    {
        for (int client : clients)
            sockets::fermer(client);
        sockets::fermer(ecoute);
    }
    EcouteSaturee(const EcouteSaturee &) = delete;
    EcouteSaturee &operator=(const EcouteSaturee &) = delete;

    // Whether a fresh connection still waits after a while: some kernels
    // answer connection requests even with a full queue.
    bool connexionsBloquees() const
    {
        const int sonde = sockets::tcp();
        sockets::rendreNonBloquant(sonde);
        sockets::connecterSansAttendre(sonde, sockets::boucleLocale(port));
        const bool bloquee = !sockets::aboutitEn(sonde, 300);
        sockets::fermer(sonde);
        return bloquee;
    }

    quint16 port = 0;

private:
    int ecoute = -1;
    std::vector<int> clients;
};

} // namespace outils
