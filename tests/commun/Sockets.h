#pragma once

// The few socket calls that the suites make on their own, one spelling for
// POSIX and Winsock. A socket is an int, as libpq's PQsocket gives it.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <sys/select.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <QtGlobal>

namespace sockets {

#ifdef _WIN32
inline const bool demarre = [] {
    WSADATA donnees;
    return WSAStartup(MAKEWORD(2, 2), &donnees) == 0;
}();
using longueur_t = int;
using natif_t = SOCKET;
#else
using longueur_t = socklen_t;
using natif_t = int;
#endif

inline void rendreNonBloquant(int s)
{
#ifdef _WIN32
    u_long oui = 1;
    ioctlsocket(static_cast<SOCKET>(s), FIONBIO, &oui);
#else
    fcntl(s, F_SETFL, O_NONBLOCK);
#endif
}

inline void fermer(int s)
{
#ifdef _WIN32
    closesocket(static_cast<SOCKET>(s));
#else
    close(s);
#endif
}

inline long long envoyer(int s, const char *octets, int taille)
{
    return send(s, octets, taille, 0);
}

inline long long recevoir(int s, char *octets, int taille)
{
    return recv(s, octets, taille, 0);
}

// Whether the last call failed only because it would have had to wait.
inline bool bloquerait()
{
#ifdef _WIN32
    return WSAGetLastError() == WSAEWOULDBLOCK;
#else
    return errno == EAGAIN || errno == EWOULDBLOCK;
#endif
}

inline int tcp()
{
    return static_cast<int>(socket(AF_INET, SOCK_STREAM, 0));
}

inline sockaddr_in boucleLocale(quint16 port = 0)
{
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    adresse.sin_port = htons(port);
    return adresse;
}

// A listener on 127.0.0.1 with the given backlog; its address in `adresse`.
inline int ecouter(int file, sockaddr_in &adresse)
{
    const int s = tcp();
    adresse = boucleLocale();
    if (bind(s, reinterpret_cast<sockaddr *>(&adresse), sizeof adresse) != 0 || listen(s, file) != 0)
        qFatal("listen failed");
    longueur_t longueur = sizeof adresse;
    getsockname(s, reinterpret_cast<sockaddr *>(&adresse), &longueur);
    return s;
}

// A loopback port on which nothing listens: the system hands out a free one,
// and the socket is closed before anyone connects.
inline quint16 portLibre()
{
    sockaddr_in adresse;
    fermer(ecouter(1, adresse));
    return ntohs(adresse.sin_port);
}

inline void connecterSansAttendre(int s, const sockaddr_in &adresse)
{
    ::connect(s, reinterpret_cast<const sockaddr *>(&adresse), sizeof adresse);
}

// A connection waiting on a non-blocking listener, or -1 when none does.
inline int accepter(int ecoute)
{
#ifdef _WIN32
    const SOCKET client = accept(static_cast<SOCKET>(ecoute), nullptr, nullptr);
    return client == INVALID_SOCKET ? -1 : static_cast<int>(client);
#else
    return accept(ecoute, nullptr, nullptr);
#endif
}

// Whether a non-blocking connect() completes, one way or the other, within
// the delay: Windows reports a failed one in the exception set only.
inline bool aboutitEn(int s, int millisecondes)
{
    fd_set ecriture, exception;
    FD_ZERO(&ecriture);
    FD_ZERO(&exception);
    FD_SET(static_cast<natif_t>(s), &ecriture);
    FD_SET(static_cast<natif_t>(s), &exception);
    timeval delai{millisecondes / 1000, (millisecondes % 1000) * 1000};
    return select(s + 1, nullptr, &ecriture, &exception, &delai) > 0;
}

// Two connected, non-blocking sockets.
inline void paire(int (&fds)[2])
{
#ifdef _WIN32
    // Winsock has no socketpair: a connection over loopback stands in.
    sockaddr_in adresse;
    const int ecoute = ecouter(1, adresse);
    fds[0] = tcp();
    if (::connect(fds[0], reinterpret_cast<sockaddr *>(&adresse), sizeof adresse) != 0)
        qFatal("loopback connect failed");
    fds[1] = static_cast<int>(accept(static_cast<SOCKET>(ecoute), nullptr, nullptr));
    fermer(ecoute);
#else
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        qFatal("socketpair failed");
#endif
    rendreNonBloquant(fds[0]);
    rendreNonBloquant(fds[1]);
}

} // namespace sockets
