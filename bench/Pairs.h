#pragma once

// Peers on loopback that let a connection attempt wait for ever: one accepts
// and then never says a word, the other never even completes the TCP handshake.

#include <cstdint>
#include <thread>
#include <vector>

namespace bench {

class Descripteur
{
public:
    explicit Descripteur(int fd = -1) : fd(fd) {}
    Descripteur(Descripteur &&autre) noexcept : fd(autre.fd) { autre.fd = -1; }
    Descripteur &operator=(Descripteur &&autre) noexcept;
    Descripteur(const Descripteur &) = delete;
    Descripteur &operator=(const Descripteur &) = delete;
    ~Descripteur();

    int get() const { return fd; }
    bool valide() const { return fd >= 0; }

private:
    int fd;
};

// Accepts every connection on its own thread and keeps it open, unread.
class PairMuet
{
public:
    PairMuet();
    ~PairMuet();
    PairMuet(const PairMuet &) = delete;
    PairMuet &operator=(const PairMuet &) = delete;

    bool pret() const { return ecoute.valide(); }
    std::uint16_t port() const { return numero; }

private:
    void accepter();

    std::uint16_t numero = 0;  // before ecoute: opening it sets the port
    Descripteur ecoute;
    std::vector<Descripteur> acceptees;
    std::thread accepteur;
};

// Listens with the smallest backlog and fills its accept queue with a
// connection nobody accepts: the kernel then drops further SYNs, so a
// client's connect() stays in progress while it retransmits.
class PairSansPoigneeDeMain
{
public:
    PairSansPoigneeDeMain();

    bool pret() const { return ecoute.valide() && remplissage.valide(); }
    std::uint16_t port() const { return numero; }

    // Whether a fresh non-blocking connect() is still pending after a while:
    // some kernels answer SYNs even with a full queue.
    bool connexionsBloquees() const;

private:
    std::uint16_t numero = 0;  // before ecoute: opening it sets the port
    Descripteur ecoute;
    Descripteur remplissage;
};

} // namespace bench
