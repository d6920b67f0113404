#include "SocketPret.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#endif

bool socketPret(int socket, PostgresPollingStatusType attente)
{
    if (attente != PGRES_POLLING_READING && attente != PGRES_POLLING_WRITING)
        return true;
    // Without a socket there is nothing to wait for; libpq reports why.
    if (socket < 0)
        return true;
#ifdef _WIN32
    // Not WSAPoll: before Windows 10 version 2004 it never reports a connect
    // that failed, and a closed port would keep the test waiting for ever.
    // Windows reports that failure in the except set, where libpq's own wait
    // puts every socket too.
    const auto s = static_cast<SOCKET>(socket);
    fd_set lecture;
    fd_set ecriture;
    fd_set anomalie;
    FD_ZERO(&lecture);
    FD_ZERO(&ecriture);
    FD_ZERO(&anomalie);
    FD_SET(s, attente == PGRES_POLLING_READING ? &lecture : &ecriture);
    FD_SET(s, &anomalie);
    timeval immediat{};
    // An error of select itself counts as ready: PQconnectPoll then reports it.
    return select(0, &lecture, &ecriture, &anomalie, &immediat) != 0;
#else
    pollfd guet{};
    guet.fd = socket;
    guet.events = attente == PGRES_POLLING_READING ? POLLIN : POLLOUT;
    // An error or a hang-up counts as ready: PQconnectPoll then reports it.
    return poll(&guet, 1, 0) != 0;
#endif
}
