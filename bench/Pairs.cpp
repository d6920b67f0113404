/*
 * Opens loopback TCP sockets whose clients are left waiting. Both peers listen through the same
 * helper, which reports the port the kernel picked; one then accepts on a thread until its
 * destructor stops it, the other connects to itself and accepts nothing. A failed socket call
 * yields an empty descriptor, which the constructors test before going on.
 */
#include "Pairs.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bench {

namespace {

sockaddr_in boucleLocale(std::uint16_t port)
{
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_port = htons(port);
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return adresse;
}

// A listening socket on 127.0.0.1 with a port of the kernel's choice.
Descripteur ecouter(int attente, std::uint16_t &port)
{
    Descripteur fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valide())
        return fd;
    sockaddr_in adresse = boucleLocale(0);
    socklen_t taille = sizeof adresse;
    // Binding to port 0 lets the kernel choose, so the number is known only after getsockname();
    // port stays untouched on failure.
    if (::bind(fd.get(), reinterpret_cast<sockaddr *>(&adresse), sizeof adresse) != 0
        || ::listen(fd.get(), attente) != 0
        || ::getsockname(fd.get(), reinterpret_cast<sockaddr *>(&adresse), &taille) != 0)
        return Descripteur();
    port = ntohs(adresse.sin_port);
    return fd;
}

Descripteur connecter(std::uint16_t port, bool bloquant)
{
    Descripteur fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (bloquant ? 0 : SOCK_NONBLOCK), 0));
    if (!fd.valide())
        return fd;
    const sockaddr_in adresse = boucleLocale(port);
    // A non-blocking connect() normally reports EINPROGRESS, which counts as success here: the
    // handshake may still be pending.
    if (::connect(fd.get(), reinterpret_cast<const sockaddr *>(&adresse), sizeof adresse) != 0
        && (bloquant || errno != EINPROGRESS))
        return Descripteur();
    return fd;
}

} // namespace

Descripteur &Descripteur::operator=(Descripteur &&autre) noexcept
{
    // Without this test, a self-move would close the descriptor and lose it.
    if (this != &autre) {
        if (fd >= 0)
            ::close(fd);
        fd = autre.fd;
        autre.fd = -1;
    }
    return *this;
}

Descripteur::~Descripteur()
{
    if (fd >= 0)
        ::close(fd);
}

PairMuet::PairMuet()
    : ecoute(ecouter(16, numero))
{
    if (ecoute.valide())
        accepteur = std::thread(&PairMuet::accepter, this);
}

PairMuet::~PairMuet()
{
    if (accepteur.joinable()) {
        // On Linux, shutting a listening socket down wakes a blocked accept().
        ::shutdown(ecoute.get(), SHUT_RDWR);
        // Joined before the members go, since the thread still uses ecoute and acceptees.
        accepteur.join();
    }
}

void PairMuet::accepter()
{
    for (;;) {
        Descripteur connexion(::accept4(ecoute.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connexion.valide()) {
            // These errors concern one call or one connection; any other, including that caused by
            // the shutdown, ends the thread.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        acceptees.push_back(std::move(connexion));
    }
}

PairSansPoigneeDeMain::PairSansPoigneeDeMain()
    : ecoute(ecouter(0, numero))
{
    // With a backlog of 0 the queue holds one connection: this one.
    if (ecoute.valide())
        remplissage = connecter(numero, true);
}

bool PairSansPoigneeDeMain::connexionsBloquees() const
{
    const Descripteur sonde = connecter(numero, false);
    if (!sonde.valide())
        return false;
    pollfd guet{sonde.get(), POLLOUT, 0};
    // Zero means 300 ms passed with neither connection nor error.
    return ::poll(&guet, 1, 300) == 0;
}

} // namespace bench
