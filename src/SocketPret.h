#pragma once

#include <libpq-fe.h>

// Whether libpq can take the next step of a connection without blocking:
// PQconnectPoll called before its socket is ready waits inside libpq, and
// with it the whole window. A socket in error counts as ready, so that
// PQconnectPoll reports the failure.
bool socketPret(int socket, PostgresPollingStatusType attente);
