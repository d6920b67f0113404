/*
 * Defines libpq's connection functions over a script in memory, so that code linked with them
 * needs no server. A test resets the script, fills it in, runs the program, then reads what was
 * recorded. Each call reads or updates that one shared script, while each handle keeps its own
 * status and its own place in the steps.
 */
#include "FauxLibpq.h"

#include <deque>

struct pg_conn
{
    ConnStatusType etat;
    std::size_t prochaineEtape = 0;
    bool fini = false;
};

namespace {

ScriptLibpq script;
// Handles are kept until the next reset, so that a call on a finished handle
// is seen rather than undefined.
std::deque<pg_conn> handles;

pg_conn *verifier(PGconn *conn)
{
    if (conn && conn->fini)
        ++script.appelsSurHandleFini;
    return conn;
}

} // namespace

ScriptLibpq &scriptLibpq()
{
    return script;
}

int handlesOuverts()
{
    int ouverts = 0;
    for (const pg_conn &handle : handles)
        ouverts += handle.fini ? 0 : 1;
    return ouverts;
}

void reinitialiserScriptLibpq()
{
    script = ScriptLibpq{};
    // This destroys the handles, so no pointer from PQconnectStart may be used afterwards.
    handles.clear();
}

extern "C" {

PGconn *PQconnectStart(const char *conninfo)
{
    ++script.appelsStart;
    script.chainesRecues.emplace_back(conninfo ? conninfo : "");
    script.instantStart = std::chrono::steady_clock::now();
    if (script.allocationEchoue)
        return nullptr;
    // Appending to a deque leaves the addresses of its elements valid, so earlier handles keep
    // working.
    handles.push_back(pg_conn{script.etatInitial});
    return &handles.back();
}

ConnStatusType PQstatus(const PGconn *conn)
{
    if (!conn)
        return CONNECTION_BAD;
    verifier(const_cast<PGconn *>(conn));
    return conn->etat;
}

PostgresPollingStatusType PQconnectPoll(PGconn *conn)
{
    ++script.appelsPoll;
    script.instantsPoll.push_back(std::chrono::steady_clock::now());
    if (!verifier(conn))
        return PGRES_POLLING_FAILED;
    // With two steps in the script, the third poll on a handle lands here and is counted.
    if (conn->prochaineEtape >= script.etapes.size()) {
        ++script.pollsAuDelaDuScript;
        conn->etat = CONNECTION_BAD;
        return PGRES_POLLING_FAILED;
    }
    const EtapeScript &etape = script.etapes[conn->prochaineEtape++];
    conn->etat = etape.etatApres;
    return etape.resultat;
}

int PQsocket(const PGconn *conn)
{
    verifier(const_cast<PGconn *>(conn));
    return conn ? script.socket : -1;
}

char *PQerrorMessage(const PGconn *conn)
{
    // Static, so the returned pointer outlives the call; the next call overwrites the text.
    static std::string message;
    if (!conn) {
        message = "connection pointer is NULL\n";
    } else {
        verifier(const_cast<PGconn *>(conn));
        message = script.messageErreur;
    }
    return message.data();
}

void PQfinish(PGconn *conn)
{
    ++script.appelsFinish;
    if (!conn) {
        ++script.finishNul;
        return;
    }
    if (conn->fini) {
        ++script.finishEnDouble;
        return;
    }
    conn->fini = true;
}

} // extern "C"
