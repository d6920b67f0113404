#pragma once

// Peers on loopback that behave as no healthy server does. They serve on the
// thread that made them: a window that blocked inside libpq would keep them
// from even accepting.

#include "Sockets.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <vector>

namespace outils {

enum class Comportement {
    Muet,              // accepts, then never says a word
    MuetApresOuiATls,  // accepts TLS, then never answers the client's hello
    Charabia,          // answers anything with text that is no protocol
    Raccroche,         // hangs up at once
};

class PairFaux : public QTcpServer
{
public:
    explicit PairFaux(Comportement comportement) : comportement(comportement)
    {
        connect(this, &QTcpServer::newConnection, this, &PairFaux::accueillir);
        if (!listen(QHostAddress::LocalHost))
            qFatal("listen failed");
    }
    int connexionsRecues = 0;
    std::vector<QTcpSocket *> ouvertes;
    const Comportement comportement;

private:
    void accueillir()
    {
        while (QTcpSocket *client = nextPendingConnection()) {
            ++connexionsRecues;
            ouvertes.push_back(client);
            switch (comportement) {
            case Comportement::Muet:
                break;
            case Comportement::MuetApresOuiATls:
                connect(client, &QTcpSocket::readyRead, client, [client] {
                    client->readAll();
                    if (client->property("ouiATls").toBool()) {
                        client->setProperty("bonjourTlsRecu", true);
                    } else {
                        client->setProperty("ouiATls", true);
                        client->write("S");
                    }
                });
                break;
            case Comportement::Charabia:
                connect(client, &QTcpSocket::readyRead, client, [client] {
                    client->readAll();
                    client->write("garbage from a peer that is no server\n");
                });
                break;
            case Comportement::Raccroche:
                client->close();
                break;
            }
        }
    }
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
        QTcpSocket sonde;
        sonde.connectToHost(QHostAddress::LocalHost, port);
        return !sonde.waitForConnected(300);
    }

    quint16 port = 0;

private:
    int ecoute = -1;
    std::vector<int> clients;
};

} // namespace outils
