#!/usr/bin/env bash
# A throwaway PostgreSQL cluster on loopback, for the tests and the demo.
#
#   pg-jetable.sh demarrer FICHIER [VERSION]
#                                    start one; write how to reach it to FICHIER
#   pg-jetable.sh arreter FICHIER    stop and remove the one FICHIER describes
#
# Without VERSION, or when VERSION is the machine's own PostgreSQL, the
# server is the machine's. Otherwise it is the server of the Debian release
# that carries that major version (scripts/verrou.deb822 says which), in a
# system of its own made from the registry and kept between runs
# (scripts/systemes.sh), run there through chroot on the machine's
# loopback: that takes root.
#
# FICHIER holds one KEY=value a line, the value raw to the end of its line
# (no quoting: a path with blanks or accents reads as it is): PGJ_DOSSIER,
# PGJ_HOTE, PGJ_PORT, PGJ_BASE, PGJ_UTILISATEUR, PGJ_MOT_DE_PASSE,
# PGJ_BASE_REFUSEE (a database name that pg_hba.conf rejects on loopback),
# PGJ_SOCKETS (the folder of the server's Unix socket), PGJ_JOURNAL (the
# server's log), PGJ_BASE_TLS (a database that pg_hba.conf opens to TLS
# connections only), PGJ_AUTORITE (the certificate of the test authority that
# signed the server's), PGJ_AUTRE_AUTORITE (that of an authority that signed
# nothing the server has), PGJ_VERSION (the server's major version) and
# PGJ_SYSTEME (the root of the system the server runs in, empty for the
# machine's own); every path is as the machine sees it.
# scripts/commun.sh's lire_description and the suites' outils::ServeurTest
# read it. It is readable by its owner only: it holds the test role's
# password. The log belongs to the cluster's owner (postgres when this runs
# as root, the system's own postgres in a system) and is readable by it
# alone; the tests read it as that same user, or as root.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../systemes.sh"

# The machine's PG* variables and ~/.pgpass must not steer the set-up.
vider_environnement_pg

usage() { echo "usage: $0 demarrer FICHIER [VERSION] | arreter FICHIER" >&2; exit 2; }
[[ $# -eq 2 || ( $# -eq 3 && $1 == demarrer ) ]] || usage
action=$1
info=$2
version=${3:-}

# The root of the system the server runs in; empty for the machine's own.
systeme=

# en_serveur COMMANDE...: as the server's owner, in its system. There, in a
# mount namespace of its own that keeps the system's /proc and /dev for as
# long as the server lives, with a clean environment: the machine's TMPDIR
# and the like name nothing inside.
en_serveur() {
  if [[ -z $systeme ]]; then
    en_proprietaire "$@"
    return
  fi
  espace_de_montage sh -c '
    racine_systeme=$1
    shift
    mount -t proc proc "$racine_systeme/proc" && mount --rbind /dev "$racine_systeme/dev" &&
      exec chroot "$racine_systeme" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 runuser -u postgres -- "$@"
  ' _ "$systeme" "$@"
}

# bin_serveur: the folder of initdb, pg_ctl and psql, as the server sees it.
bin_serveur() {
  if [[ -z $systeme ]]; then
    dossier_bin_postgres
    return
  fi
  local initdb
  initdb=$(ls -d "$systeme"/usr/lib/postgresql/*/bin/initdb | sort -V | tail -n 1) ||
    { echo "pg-jetable: pas d'initdb dans $systeme" >&2; return 1; }
  initdb=${initdb#"$systeme"}
  dirname "$initdb"
}

# choisir_systeme: nothing when the machine's server will do, else the
# system of the release that carries VERSION, made if need be.
choisir_systeme() {
  [[ -n $version && ! -x /usr/lib/postgresql/$version/bin/initdb ]] || return 0
  local debian
  debian=$(verrou release-de-postgresql "$version") || exit 2
  if [[ $(id -u) -ne 0 ]]; then
    echo "pg-jetable: PostgreSQL $version tourne dans un système à lui, par chroot : il faut être root" >&2
    exit 1
  fi
  # Held while the cluster is made; the server, started without the lock,
  # does not hold it: a server left behind would stall the weekly remake,
  # which ends it instead.
  systeme_en_cache "$debian" "postgresql-$version" || exit 1
}

# A test authority, the server's certificate and key signed by it, and an
# unrelated authority, all in DOSSIER. Elliptic-curve keys: made in an instant.
certificats() {
  local dossier=$1
  local cle=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
  en_serveur openssl req -x509 "${cle[@]}" -days 7 -subj "/CN=Autorite de test tarvel" \
    -keyout "$dossier/autorite.key" -out "$dossier/autorite.crt" 2>/dev/null || return 1
  en_serveur openssl req -x509 "${cle[@]}" -days 7 -subj "/CN=Autre autorite" \
    -keyout "$dossier/autre-autorite.key" -out "$dossier/autre-autorite.crt" 2>/dev/null || return 1
  en_serveur openssl req -new "${cle[@]}" -subj "/CN=127.0.0.1" \
    -keyout "$dossier/serveur.key" -out "$dossier/serveur.csr" 2>/dev/null || return 1
  en_serveur bash -c 'printf "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n" >"$1/serveur.ext"' _ "$dossier" ||
    return 1
  en_serveur openssl x509 -req -days 7 -in "$dossier/serveur.csr" -extfile "$dossier/serveur.ext" \
    -CA "$dossier/autorite.crt" -CAkey "$dossier/autorite.key" -CAcreateserial \
    -out "$dossier/serveur.crt" 2>/dev/null || return 1
  en_serveur chmod 600 "$dossier/serveur.key"
}

# The cluster is removed once its server is gone, and only then: removed
# under a running server, it would leave that server on its port for good.
# One that cannot be stopped is named, and its description kept for another
# try.
arreter() {
  [[ -f $info ]] || return 0
  local PGJ_DOSSIER='' PGJ_SYSTEME=''
  lire_description "$info"
  systeme=$PGJ_SYSTEME
  if [[ -n $PGJ_DOSSIER && -d $PGJ_DOSSIER ]]; then
    if ! arreter_serveur "$PGJ_DOSSIER"; then
      echo "pg-jetable: le serveur de $PGJ_DOSSIER ne s'arrête pas ; son dossier reste" >&2
      return 1
    fi
    rm -rf -- "$PGJ_DOSSIER"
  fi
  rm -f -- "$info"
}

# arreter_serveur DOSSIER: whether no server runs on the cluster in DOSSIER
# (the machine's path) any more. pg_ctl's immediate stop first; when pg_ctl
# fails (no server running, or one that it cannot reach), the process that
# postmaster.pid names, if it is still this cluster's postmaster, is killed
# with the processes of its session and waited for.
arreter_serveur() {
  local donnees=${1#"$systeme"}/data pid
  en_serveur "$(bin_serveur)/pg_ctl" -D "$donnees" -m immediate -w -t 20 stop >/dev/null 2>&1 && return 0
  pid=$(head -n 1 "$1/data/postmaster.pid" 2>/dev/null) || return 0
  postmaster_de "$pid" "$donnees" || return 0
  kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true
  for _ in $(seq 1 100); do
    postmaster_de "$pid" "$donnees" || return 0
    sleep 0.1
  done
  return 1
}

# postmaster_de PID DONNEES: whether PID is alive and the postmaster of the
# cluster DONNEES, not a process that took over the number of a server gone.
postmaster_de() {
  [[ $1 =~ ^[0-9]+$ ]] || return 1
  local arguments
  arguments=$(tr '\0' ' ' <"/proc/$1/cmdline" 2>/dev/null) || return 1
  [[ " $arguments" == *" -D $2 "* ]]
}

# nouveau_dossier: the cluster's folder as the server sees it, its owner's
# alone: in the machine's TMPDIR, or in the system's /var/tmp.
nouveau_dossier() {
  if [[ -n $systeme ]]; then
    en_serveur mktemp -d /var/tmp/tarvel-pg.XXXXXX
    return
  fi
  local dossier
  dossier=$(mktemp -d "${TMPDIR:-/tmp}/tarvel-pg.XXXXXX") || return 1
  if [[ $dossier == *$'\n'* ]]; then
    echo "pg-jetable: un dossier temporaire dont le nom tient sur plusieurs lignes ne peut être décrit : $dossier" >&2
    rmdir -- "$dossier"
    exit 1
  fi
  chmod 700 "$dossier" || return 1
  if [[ $(id -u) -eq 0 ]]; then
    chown postgres: "$dossier" || return 1
  fi
  echo "$dossier"
}

# echouer MESSAGE: a start given up, MESSAGE said, what it had made removed.
echouer() {
  echo "pg-jetable: $*" >&2
  arreter || true
  exit 1
}

# port_pris JOURNAL DEPUIS: whether the server's log JOURNAL, past its first
# DEPUIS bytes, says that another program held the port. Any other failure
# to start is the server's own, which no other port would mend.
port_pris() {
  tail -c +"$(($2 + 1))" -- "$1" 2>/dev/null | grep -q 'Address already in use'
}

taille() { stat -c %s -- "$1" 2>/dev/null || echo 0; }

# regle_en_tete DOSSIER REGLE: REGLE (lines apart by \n) first in the
# cluster's pg_hba.conf, before the rules that initdb wrote.
regle_en_tete() {
  en_serveur sed -i "1i $2" "$1/data/pg_hba.conf" || echouer "pg_hba.conf ne s'écrit pas"
}

demarrer() {
  local bin dossier hote port mot_de_passe essai debut_journal
  arreter
  choisir_systeme
  bin=$(bin_serveur) || exit 1
  dossier=$(nouveau_dossier) || echouer "aucun dossier pour le serveur"
  hote=$systeme$dossier
  # Recorded at once, so that a failed start is still cleaned up.
  (umask 077; printf 'PGJ_DOSSIER=%s\nPGJ_SYSTEME=%s\n' "$hote" "$systeme" > "$info")

  en_serveur "$bin/initdb" -D "$dossier/data" -U postgres --no-sync \
    --auth-local=trust --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 >/dev/null ||
    echouer "initdb échoue"
  certificats "$dossier" || echouer "les certificats de test ne se font pas"
  en_serveur tee -a "$dossier/data/postgresql.conf" >/dev/null <<CONF || echouer "postgresql.conf ne s'écrit pas"
listen_addresses = '127.0.0.1'
ssl = on
ssl_cert_file = '$dossier/serveur.crt'
ssl_key_file = '$dossier/serveur.key'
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
  regle_en_tete "$dossier" 'host tarvel_refusee all 127.0.0.1/32 reject'
  # As a server that kept a role's password stored as MD5: pg_hba.conf's md5
  # method asks that role for MD5, the others still for SCRAM. The suites
  # make the role tarvel_md5 themselves.
  regle_en_tete "$dossier" 'host all tarvel_md5 127.0.0.1/32 md5'
  # As a server that requires TLS, for one database: a client that offers no
  # TLS is refused, with "no encryption" in the answer.
  regle_en_tete "$dossier" 'hostssl tarvel_tls all 127.0.0.1/32 scram-sha-256\nhostnossl tarvel_tls all 127.0.0.1/32 reject'

  # A port that something listens on is passed over; one that another
  # program bound first, between the look and the start, is given up for
  # another.
  port=
  for _ in $(seq 1 20); do
    essai=$(port_au_hasard) || break
    debut_journal=$(taille "$hote/serveur.log")
    if sans_descripteurs en_serveur "$bin/pg_ctl" -D "$dossier/data" -o "-p $essai" \
         -l "$dossier/serveur.log" -w -t 60 start >/dev/null; then
      port=$essai
      break
    fi
    port_pris "$hote/serveur.log" "$debut_journal" || break
  done
  if [[ -z $port ]]; then
    echo "pg-jetable: le serveur ne démarre pas :" >&2
    cat "$hote/serveur.log" >&2 || true
    arreter
    exit 1
  fi

  mot_de_passe=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')
  # CREATEROLE: the suites make roles of their own, whose passwords hold what
  # a connection string must carry through. The password reaches psql on its
  # standard input, by bash's own printf: on a command line, every user of
  # the machine would read it in ps.
  {
    printf '\\set mdp %s\n' "$mot_de_passe"
    cat <<'SQL'
CREATE ROLE tarvel LOGIN CREATEROLE PASSWORD :'mdp';
CREATE DATABASE tarvel OWNER tarvel;
CREATE DATABASE tarvel_tls OWNER tarvel;
SQL
  } | en_serveur "$bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$dossier" -p "$port" -U postgres -d postgres >/dev/null ||
    echouer "le rôle et les bases de test ne se créent pas"

  (umask 077; {
    printf 'PGJ_DOSSIER=%s\n' "$hote"
    printf 'PGJ_HOTE=127.0.0.1\n'
    printf 'PGJ_PORT=%s\n' "$port"
    printf 'PGJ_BASE=tarvel\n'
    printf 'PGJ_UTILISATEUR=tarvel\n'
    printf 'PGJ_MOT_DE_PASSE=%s\n' "$mot_de_passe"
    printf 'PGJ_BASE_REFUSEE=tarvel_refusee\n'
    printf 'PGJ_SOCKETS=%s\n' "$hote"
    printf 'PGJ_JOURNAL=%s\n' "$hote/serveur.log"
    printf 'PGJ_BASE_TLS=tarvel_tls\n'
    printf 'PGJ_AUTORITE=%s\n' "$hote/autorite.crt"
    printf 'PGJ_AUTRE_AUTORITE=%s\n' "$hote/autre-autorite.crt"
    printf 'PGJ_VERSION=%s\n' "$(basename "$(dirname "$bin")")"
    printf 'PGJ_SYSTEME=%s\n' "$systeme"
  } > "$info")
  echo "pg-jetable: serveur PostgreSQL $(basename "$(dirname "$bin")") sur 127.0.0.1:$port${systeme:+, dans $systeme}"
}

case $action in
  demarrer) demarrer ;;
  arreter) arreter ;;
  *) usage ;;
esac
