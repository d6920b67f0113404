#pragma once

// A scripted stand-in for the part of libpq that the program uses, for the
// cases that no real server produces on demand (a failed allocation, any
// sequence of statuses) and to count what the program asks of libpq.

#include <libpq-fe.h>

#include <chrono>
#include <string>
#include <vector>

struct EtapeScript
{
    ConnStatusType etatApres;            // what PQstatus says after this poll
    PostgresPollingStatusType resultat;  // what this poll returns
};

struct ScriptLibpq
{
    // The script.
    bool allocationEchoue = false;
    ConnStatusType etatInitial = CONNECTION_STARTED;
    std::vector<EtapeScript> etapes;
    std::string messageErreur = "erreur scriptée\n";
    int socket = -1;

    // What the program did.
    std::vector<std::string> chainesRecues;
    int appelsStart = 0;
    int appelsPoll = 0;
    int appelsFinish = 0;
    int finishNul = 0;
    int finishEnDouble = 0;
    int appelsSurHandleFini = 0;
    int pollsAuDelaDuScript = 0;
    std::vector<std::chrono::steady_clock::time_point> instantsPoll;
    std::chrono::steady_clock::time_point instantStart;
};

// The one script of the process; reset it before each test.
ScriptLibpq &scriptLibpq();
void reinitialiserScriptLibpq();
// Handles given out and not yet finished.
int handlesOuverts();
