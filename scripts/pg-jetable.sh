#!/usr/bin/env bash
# A throwaway PostgreSQL cluster on loopback, for the tests and the demo.
#
#   pg-jetable.sh demarrer FICHIER   start one; write how to reach it to FICHIER
#   pg-jetable.sh arreter FICHIER    stop and remove the one FICHIER describes
#
# FICHIER holds shell assignments: PGJ_DOSSIER, PGJ_HOTE, PGJ_PORT, PGJ_BASE,
# PGJ_UTILISATEUR, PGJ_MOT_DE_PASSE, PGJ_BASE_REFUSEE (a database name that
# pg_hba.conf rejects on loopback), PGJ_SOCKETS (the folder of the server's
# Unix socket) and PGJ_JOURNAL (the server's log). It is readable by its owner
# only: it holds the test role's password. The log belongs to the cluster's
# owner (postgres when this runs as root) and is readable by it alone; the
# tests read it as that same user, or as root.
set -euo pipefail

# The machine's PG* variables and ~/.pgpass must not steer the set-up.
while IFS='=' read -r nom _; do
  case $nom in PG*) unset "$nom" ;; esac
done < <(env)

usage() { echo "usage: $0 demarrer|arreter FICHIER" >&2; exit 2; }
[[ $# -eq 2 ]] || usage
action=$1
info=$2

bindir() {
  local initdb
  initdb=$(ls -d /usr/lib/postgresql/*/bin/initdb 2>/dev/null | sort -V | tail -n 1 || true)
  if [[ -z $initdb ]]; then
    initdb=$(command -v initdb || true)
  fi
  [[ -n $initdb ]] || { echo "pg-jetable: initdb introuvable (paquet postgresql)" >&2; exit 1; }
  dirname "$initdb"
}

# initdb and pg_ctl refuse to run as root.
en_proprietaire() {
  if [[ $(id -u) -eq 0 ]]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

arreter() {
  [[ -f $info ]] || return 0
  # shellcheck disable=SC1090
  source "$info"
  local bin
  bin=$(bindir)
  if [[ -n ${PGJ_DOSSIER:-} && -d $PGJ_DOSSIER ]]; then
    en_proprietaire "$bin/pg_ctl" -D "$PGJ_DOSSIER/data" -m immediate -w stop >/dev/null 2>&1 || true
    rm -rf -- "$PGJ_DOSSIER"
  fi
  rm -f -- "$info"
}

demarrer() {
  local bin dossier port mot_de_passe essai
  bin=$(bindir)
  arreter
  dossier=$(mktemp -d "${TMPDIR:-/tmp}/tarvel-pg.XXXXXX")
  chmod 700 "$dossier"
  if [[ $(id -u) -eq 0 ]]; then
    chown postgres: "$dossier"
  fi
  # Recorded at once, so that a failed start is still cleaned up.
  (umask 077; printf 'PGJ_DOSSIER=%q\n' "$dossier" > "$info")

  en_proprietaire "$bin/initdb" -D "$dossier/data" -U postgres --no-sync \
    --auth-local=trust --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 >/dev/null
  en_proprietaire tee -a "$dossier/data/postgresql.conf" >/dev/null <<CONF
listen_addresses = '127.0.0.1'
unix_socket_directories = '$dossier'
unix_socket_permissions = 0700
password_encryption = 'scram-sha-256'
fsync = off
synchronous_commit = off
full_page_writes = off
max_connections = 60
CONF
  # Refused by pg_hba.conf before any password is asked: the server's answer,
  # and its log, then name the user and database that the client sent.
  en_proprietaire sed -i '1i host tarvel_refusee all 127.0.0.1/32 reject' "$dossier/data/pg_hba.conf"

  for essai in $(seq 1 20); do
    port=$((20000 + RANDOM % 40000))
    if en_proprietaire "$bin/pg_ctl" -D "$dossier/data" -o "-p $port" \
         -l "$dossier/serveur.log" -w -t 60 start >/dev/null; then
      break
    fi
    port=
  done
  if [[ -z $port ]]; then
    echo "pg-jetable: le serveur ne démarre pas :" >&2
    cat "$dossier/serveur.log" >&2 || true
    arreter
    exit 1
  fi

  mot_de_passe=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')
  # CREATEROLE: the suites make roles of their own, whose passwords hold what
  # a connection string must carry through.
  en_proprietaire "$bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$dossier" -p "$port" -U postgres -d postgres \
    -v mdp="$mot_de_passe" >/dev/null <<'SQL'
CREATE ROLE tarvel LOGIN CREATEROLE PASSWORD :'mdp';
CREATE DATABASE tarvel OWNER tarvel;
SQL

  (umask 077; {
    printf 'PGJ_DOSSIER=%q\n' "$dossier"
    printf 'PGJ_HOTE=127.0.0.1\n'
    printf 'PGJ_PORT=%s\n' "$port"
    printf 'PGJ_BASE=tarvel\n'
    printf 'PGJ_UTILISATEUR=tarvel\n'
    printf 'PGJ_MOT_DE_PASSE=%s\n' "$mot_de_passe"
    printf 'PGJ_BASE_REFUSEE=tarvel_refusee\n'
    printf 'PGJ_SOCKETS=%q\n' "$dossier"
    printf 'PGJ_JOURNAL=%q\n' "$dossier/serveur.log"
  } > "$info")
  echo "pg-jetable: serveur PostgreSQL sur 127.0.0.1:$port"
}

case $action in
  demarrer) demarrer ;;
  arreter) arreter ;;
  *) usage ;;
esac
