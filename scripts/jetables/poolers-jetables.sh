#!/usr/bin/env bash
# A throwaway PgBouncer and a throwaway Pgpool-II in front of a throwaway
# PostgreSQL server (scripts/jetables/pg-jetable.sh), on loopback, for the tests.
#
#   poolers-jetables.sh demarrer SERVEUR FICHIER   start both in front of the
#                                                  server that SERVEUR describes;
#                                                  write how to reach them to
#                                                  FICHIER
#   poolers-jetables.sh arreter FICHIER            stop and remove them
#
# FICHIER holds one KEY=value a line, the value raw to the end of its line:
# POOL_DOSSIER, POOL_PGBOUNCER_PORT, POOL_PGBOUNCER_JOURNAL, POOL_PGPOOL_PORT,
# POOL_PGPOOL_JOURNAL, POOL_PGPOOL_VERSION (as "4.6.1": its releases answer
# some refusals in words of their own). Both poolers know the server's
# database PGJ_BASE and its role PGJ_UTILISATEUR, with its password. PgBouncer runs in transaction
# mode and requires TLS from its clients (a certificate made for the run);
# Pgpool-II has a single backend, no health check, no watchdog.
#
# Everything they read lies in a temporary folder of their own: none of the
# machine's configuration (/etc/pgbouncer, /etc/pgpool2) is read. They run as
# the server's owner (postgres when this runs as root), since both refuse
# root, and are stopped by their process ids.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../commun.sh"

# Debian keeps both poolers and pg_enc in /usr/sbin, out of an ordinary
# user's PATH.
PATH=$PATH:/usr/sbin

vider_environnement_pg

usage() { echo "usage: $0 demarrer SERVEUR FICHIER | arreter FICHIER" >&2; exit 2; }

arreter() {
  local info=$1
  [[ -f $info ]] || return 0
  local POOL_DOSSIER=''
  lire_description "$info"
  if [[ -n ${POOL_DOSSIER:-} && -d $POOL_DOSSIER ]]; then
    arreter_processus "$POOL_DOSSIER/pgbouncer.pid"
    # INT is Pgpool-II's fast shutdown; TERM would wait for its clients.
    arreter_processus "$POOL_DOSSIER/pgpool.pid" INT
    rm -rf -- "$POOL_DOSSIER"
  fi
  rm -f -- "$info"
}

# ecrire FICHIER: the standard input written to FICHIER as the poolers' owner.
# The starters run under demarrer_sur_un_port_libre, where set -e stops
# nothing: a file that could not be written is named, and the search for a
# port ends there (status 2).
ecrire() {
  en_proprietaire bash -c 'umask 077; cat >"$1"' _ "$1" && return 0
  echo "poolers-jetables: $1 ne s'écrit pas" >&2
  return 2
}

# The certificate that PgBouncer shows its clients: made for the run,
# signed by nobody; libpq's sslmode=require checks no certificate.
certificat() {
  local dossier=$1
  en_proprietaire openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 7 \
    -subj "/CN=127.0.0.1" -keyout "$dossier/pgbouncer.key" -out "$dossier/pgbouncer.crt" 2>/dev/null
  en_proprietaire chmod 600 "$dossier/pgbouncer.key"
}

# The role's SCRAM verifier, as the server stores it: PgBouncer checks the
# client's proof against it and, through the keys the client's proof
# yields, signs in to the server in turn. No password in its files.
verificateur() {
  en_proprietaire "$(dossier_bin_postgres)/psql" -X -q -A -t -v ON_ERROR_STOP=1 -h "$PGJ_SOCKETS" -p "$PGJ_PORT" -U postgres -d postgres \
    -v role="$PGJ_UTILISATEUR" <<'SQL'
SELECT rolpassword FROM pg_authid WHERE rolname = :'role';
SQL
}

demarrer_pgbouncer() {
  local dossier=$1 port=$2 verif
  verif=$(verificateur) || { echo "poolers-jetables: le serveur ne donne pas le vérificateur de $PGJ_UTILISATEUR" >&2; return 2; }
  [[ $verif == SCRAM-SHA-256\$* ]] || { echo "poolers-jetables: pas de vérificateur SCRAM pour $PGJ_UTILISATEUR" >&2; return 2; }
  printf '"%s" "%s"\n' "$PGJ_UTILISATEUR" "$verif" | ecrire "$dossier/userlist.txt" || return
  ecrire "$dossier/pgbouncer.ini" <<CONF || return
[databases]
$PGJ_BASE = host=127.0.0.1 port=$PGJ_PORT dbname=$PGJ_BASE

[pgbouncer]
listen_addr = 127.0.0.1
listen_port = $port
unix_socket_dir =
auth_type = scram-sha-256
auth_file = $dossier/userlist.txt
pool_mode = transaction
max_client_conn = 20
default_pool_size = 2
logfile = $dossier/pgbouncer.log
pidfile = $dossier/pgbouncer.pid
client_tls_sslmode = require
client_tls_key_file = $dossier/pgbouncer.key
client_tls_cert_file = $dossier/pgbouncer.crt
server_tls_sslmode = disable
CONF
  sans_descripteurs en_proprietaire pgbouncer -d -q "$dossier/pgbouncer.ini" >>"$dossier/pgbouncer.sortie" 2>&1 || return 1
}

# Pgpool-II answers scram-sha-256 itself (pool_hba.conf) and signs in to the
# server with the password it holds in pool_passwd, encrypted with AES under
# a key made for the run.
demarrer_pgpool() {
  local dossier=$1 port=$2
  od -An -tx1 -N32 /dev/urandom | tr -d " \n" | ecrire "$dossier/pgpool.key" || return
  ecrire "$dossier/pcp.conf" </dev/null || return
  ecrire "$dossier/pool_passwd" </dev/null || return
  ecrire "$dossier/pool_hba.conf" <<CONF || return
host all all 127.0.0.1/32 scram-sha-256
CONF
  # Its Unix socket in the folder as well, not in /var/run/postgresql, where
  # only postgres may write: socket_dir up to Pgpool-II 4.3 (Debian 12),
  # unix_socket_directories from 4.4; each version passes over the other's
  # name.
  ecrire "$dossier/pgpool.conf" <<CONF || return
backend_clustering_mode = 'raw'
listen_addresses = '127.0.0.1'
port = $port
socket_dir = '$dossier'
unix_socket_directories = '$dossier'
pcp_listen_addresses = ''
pcp_socket_dir = '$dossier'
backend_hostname0 = '127.0.0.1'
backend_port0 = $PGJ_PORT
backend_weight0 = 1
backend_flag0 = 'DISALLOW_TO_FAILOVER'
num_init_children = 2
max_pool = 1
enable_pool_hba = on
pool_passwd = 'pool_passwd'
health_check_period = 0
use_watchdog = off
failover_on_backend_error = off
load_balance_mode = off
connection_cache = off
logdir = '$dossier'
pid_file_name = '$dossier/pgpool.pid'
log_destination = 'stderr'
logging_collector = off
CONF
  # pg_enc reads a password from a terminal or a file alone, never from a
  # pipe: a file of the owner's, gone as soon as read. printf is bash's own,
  # so the password shows in no process's arguments.
  printf '%s:%s\n' "$PGJ_UTILISATEUR" "$PGJ_MOT_DE_PASSE" | ecrire "$dossier/paires" || return
  en_proprietaire env PGPOOLKEYFILE="$dossier/pgpool.key" \
    pg_enc -m -f "$dossier/pgpool.conf" -i "$dossier/paires" >/dev/null 2>&1 || true
  rm -f -- "$dossier/paires"
  grep -q "^$PGJ_UTILISATEUR:AES" "$dossier/pool_passwd" \
    || { echo "poolers-jetables: pg_enc n'a pas écrit pool_passwd" >&2; return 2; }
  sans_descripteurs lancer_pgpool "$dossier"
}

# lancer_pgpool DOSSIER: in the foreground (-n) of a session of its own, its
# standard error as its log, in the background of the caller, which it
# outlives.
lancer_pgpool() {
  en_proprietaire env PGPOOLKEYFILE="$1/pgpool.key" \
    setsid pgpool -n -f "$1/pgpool.conf" -F "$1/pcp.conf" -a "$1/pool_hba.conf" \
    </dev/null >>"$1/pgpool.log" 2>&1 &
}

demarrer() {
  local serveur=$1 info=$2 dossier port_pgbouncer port_pgpool
  [[ -f $serveur ]] || { echo "poolers-jetables: aucun serveur décrit par $serveur" >&2; exit 1; }
  lire_description "$serveur"
  arreter "$info"
  dossier=$(mktemp -d "${TMPDIR:-/tmp}/tarvel-poolers.XXXXXX")
  chmod 700 "$dossier"
  if [[ $(id -u) -eq 0 ]]; then
    chown postgres: "$dossier"
  fi
  # Recorded at once, so that a failed start is still cleaned up.
  (umask 077; printf 'POOL_DOSSIER=%s\n' "$dossier" >"$info")

  certificat "$dossier"
  port_pgbouncer=$(demarrer_sur_un_port_libre PgBouncer "$dossier/pgbouncer" demarrer_pgbouncer "$dossier") || { arreter "$info"; exit 1; }
  port_pgpool=$(demarrer_sur_un_port_libre Pgpool-II "$dossier/pgpool" demarrer_pgpool "$dossier") || { arreter "$info"; exit 1; }

  (umask 077; {
    printf 'POOL_DOSSIER=%s\n' "$dossier"
    printf 'POOL_PGBOUNCER_PORT=%s\n' "$port_pgbouncer"
    printf 'POOL_PGBOUNCER_JOURNAL=%s\n' "$dossier/pgbouncer.log"
    printf 'POOL_PGPOOL_PORT=%s\n' "$port_pgpool"
    printf 'POOL_PGPOOL_JOURNAL=%s\n' "$dossier/pgpool.log"
    printf 'POOL_PGPOOL_VERSION=%s\n' "$(pgpool --version 2>&1 | grep -o '[0-9][0-9.]*' | head -n 1)"
  } >"$info")
  echo "poolers-jetables: PgBouncer sur 127.0.0.1:$port_pgbouncer, Pgpool-II sur 127.0.0.1:$port_pgpool"
}

case ${1:-} in
  demarrer) [[ $# -eq 3 ]] || usage; demarrer "$2" "$3" ;;
  arreter) [[ $# -eq 2 ]] || usage; arreter "$2" ;;
  *) usage ;;
esac
