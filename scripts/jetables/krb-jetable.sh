#!/usr/bin/env bash
# A throwaway MIT Kerberos realm on loopback, and a throwaway PostgreSQL
# server (scripts/jetables/pg-jetable.sh) that signs its users in through it.
#
#   krb-jetable.sh demarrer FICHIER SERVEUR   start both; write how to reach
#                                             the realm to FICHIER and the
#                                             server to SERVEUR
#   krb-jetable.sh arreter FICHIER            stop and remove both
#   krb-jetable.sh executer FICHIER COMMANDE...
#                                             run COMMANDE as the realm's user,
#                                             holding a ticket
#
# FICHIER holds one KEY=value a line, the value raw to the end of its line:
# KRB_DOSSIER, KRB_CONFIG (the krb5.conf that clients must take through
# KRB5_CONFIG), KRB_ROYAUME, KRB_NOM_SERVEUR (the host name in the server's
# principal, postgres/KRB_NOM_SERVEUR), KRB_UTILISATEUR (a principal and a
# role of that name), KRB_CLE_UTILISATEUR (its keytab, for kinit -k),
# KRB_JOURNAL (the KDC's log), KRB_SERVEUR (SERVEUR's path), KRB_BASE (a
# database where pg_hba.conf asks KRB_UTILISATEUR for GSSAPI over any
# connection) and KRB_BASE_CHIFFREE (one that takes GSSAPI-encrypted
# connections only).
#
# The realm's files lie in a temporary folder: none of the machine's
# /etc/krb5.conf or /etc/krb5kdc is read, by the KDC, the tools or the
# server. Its keys are random: no password is set or typed anywhere. The
# realm and the KDC belong to whoever runs this; the server, to its owner
# (pg-jetable.sh: postgres when this runs as root).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../commun.sh"

# Debian keeps the KDC and the realm's tools (kdb5_util, kadmin.local) in
# /usr/sbin, out of an ordinary user's PATH.
PATH=$PATH:/usr/sbin

vider_environnement_pg

usage() { echo "usage: $0 demarrer FICHIER SERVEUR | arreter FICHIER | executer FICHIER COMMANDE..." >&2; exit 2; }

royaume=TARVEL.TEST
nom_serveur=localhost
utilisateur=tarvel_krb

arreter() {
  local info=$1
  [[ -f $info ]] || return 0
  local KRB_DOSSIER='' KRB_SERVEUR=''
  lire_description "$info"
  if [[ -n ${KRB_SERVEUR:-} ]]; then
    bash "$racine/scripts/jetables/pg-jetable.sh" arreter "$KRB_SERVEUR" >/dev/null 2>&1 || true
  fi
  if [[ -n ${KRB_DOSSIER:-} && -d $KRB_DOSSIER ]]; then
    arreter_processus "$KRB_DOSSIER/kdc.pid"
    rm -rf -- "$KRB_DOSSIER"
  fi
  rm -f -- "$info"
}

# Name canonicalisation off: the service's principal is named after the host
# name as libpq gives it, whatever the resolver makes of it. TCP only, to the
# KDC's one port.
configuration() {
  local dossier=$1 port=$2
  cat >"$dossier/krb5.conf" <<CONF || return 1
[libdefaults]
    default_realm = $royaume
    dns_lookup_kdc = false
    dns_lookup_realm = false
    dns_canonicalize_hostname = false
    rdns = false
    udp_preference_limit = 1

[realms]
    $royaume = {
        kdc = 127.0.0.1:$port
    }
CONF
  cat >"$dossier/kdc.conf" <<CONF || return 1
[kdcdefaults]
    kdc_listen = 127.0.0.1:$port
    kdc_tcp_listen = 127.0.0.1:$port

[realms]
    $royaume = {
        database_name = $dossier/principal
        key_stash_file = $dossier/stash
        acl_file = $dossier/kadm5.acl
        kdc_listen = 127.0.0.1:$port
        kdc_tcp_listen = 127.0.0.1:$port
        max_life = 1h
    }

[logging]
    kdc = FILE:$dossier/kdc.log
CONF
}

# The realm's database, sealed with a random master key typed on the
# standard input, and the two principals with random keys in keytabs.
royaume() {
  local dossier=$1 maitre
  maitre=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')
  printf '%s\n%s\n' "$maitre" "$maitre" | kdb5_util create -s -r "$royaume" >/dev/null 2>&1 || return 1
  # kadmin.local splits its query at blanks: the keytabs are named from
  # within the folder, whose path may hold one.
  (
    cd "$dossier" || exit 1
    kadmin.local -r "$royaume" -q "addprinc -randkey postgres/$nom_serveur"
    kadmin.local -r "$royaume" -q "addprinc -randkey $utilisateur"
    kadmin.local -r "$royaume" -q "ktadd -k serveur.keytab postgres/$nom_serveur"
    kadmin.local -r "$royaume" -q "ktadd -k utilisateur.keytab $utilisateur"
  ) >/dev/null 2>&1
  [[ -s $dossier/serveur.keytab && -s $dossier/utilisateur.keytab ]]
}

# lancer_kdc DOSSIER PORT: the realm's files written for PORT, the realm made
# the first time, and the KDC started there. It runs under
# demarrer_sur_un_port_libre, where set -e stops nothing: a failure that no
# other port would mend is named, and ends the search (status 2).
lancer_kdc() {
  local dossier=$1 port=$2
  configuration "$dossier" "$port" || { echo "krb-jetable: la configuration du royaume ne s'écrit pas" >&2; return 2; }
  [[ -e $dossier/principal ]] || royaume "$dossier" || { echo "krb-jetable: le royaume ne se crée pas" >&2; return 2; }
  sans_descripteurs krb5kdc -P "$dossier/kdc.pid" >>"$dossier/kdc.sortie" 2>&1 || return 1
}

# The server of pg-jetable.sh, started with the realm's krb5.conf, given the
# service's keytab, and two databases whose pg_hba.conf lines come first.
# SERVEUR is recorded in INFO before the start, so that a failed start is
# still cleaned up.
serveur() {
  local info=$1 dossier=$2 serveur=$3 bin
  (umask 077; printf 'KRB_DOSSIER=%s\nKRB_SERVEUR=%s\n' "$dossier" "$serveur" >"$info")
  bash "$racine/scripts/jetables/pg-jetable.sh" demarrer "$serveur" >/dev/null
  lire_description "$serveur"
  bin=$(dossier_bin_postgres)
  # Read here, written by the server's owner into its own folder.
  en_proprietaire bash -c 'umask 077; cat >"$1"' _ "$PGJ_DOSSIER/serveur.keytab" <"$dossier/serveur.keytab"
  en_proprietaire tee -a "$PGJ_DOSSIER/data/postgresql.conf" >/dev/null <<CONF
krb_server_keyfile = '$PGJ_DOSSIER/serveur.keytab'
CONF
  # include_realm=0: the principal tarvel_krb@TARVEL.TEST is the role tarvel_krb.
  en_proprietaire sed -i "1i host tarvel_krb $utilisateur 127.0.0.1/32 gss include_realm=0 krb_realm=$royaume\n\
hostgssenc tarvel_krb_chiffree $utilisateur 127.0.0.1/32 gss include_realm=0 krb_realm=$royaume\n\
hostnogssenc tarvel_krb_chiffree all 127.0.0.1/32 reject" "$PGJ_DOSSIER/data/pg_hba.conf"
  en_proprietaire "$bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$PGJ_SOCKETS" -p "$PGJ_PORT" -U postgres -d postgres \
    -v role="$utilisateur" >/dev/null <<'SQL'
CREATE ROLE :"role" LOGIN;
CREATE DATABASE tarvel_krb OWNER :"role";
CREATE DATABASE tarvel_krb_chiffree OWNER :"role";
SQL
  en_proprietaire "$bin/pg_ctl" -D "$PGJ_DOSSIER/data" reload >/dev/null
}

# A start cut short, by a failure of any of its steps or by a signal, leaves
# nothing behind.
inacheve=
abandonner() {
  [[ -z $inacheve ]] || arreter "$inacheve"
}

demarrer() {
  local info=$1 serveur=$2 dossier
  arreter "$info"
  dossier=$(mktemp -d "${TMPDIR:-/tmp}/tarvel-krb.XXXXXX")
  chmod 700 "$dossier"
  (umask 077; printf 'KRB_DOSSIER=%s\n' "$dossier" >"$info")
  inacheve=$info
  a_la_sortie abandonner

  # Every Kerberos tool, the KDC and the server read these files alone.
  export KRB5_CONFIG=$dossier/krb5.conf KRB5_KDC_PROFILE=$dossier/kdc.conf
  export KRB5CCNAME=FILE:$dossier/cache-vide KRB5_KTNAME=FILE:$dossier/aucune.keytab
  demarrer_sur_un_port_libre "le KDC" "$dossier/kdc" lancer_kdc "$dossier" >/dev/null
  # The server reads the realm's krb5.conf, and keeps its replay cache here
  # rather than in /var/tmp. Under root it runs as postgres, to whom they
  # are opened.
  mkdir -m 700 "$dossier/rejeu"
  if [[ $(id -u) -eq 0 ]]; then
    chmod 755 "$dossier"
    chmod 644 "$dossier/krb5.conf"
    chown postgres: "$dossier/rejeu"
  fi
  export KRB5RCACHEDIR=$dossier/rejeu
  serveur "$info" "$dossier" "$serveur"

  (umask 077; {
    printf 'KRB_DOSSIER=%s\n' "$dossier"
    printf 'KRB_CONFIG=%s\n' "$dossier/krb5.conf"
    printf 'KRB_ROYAUME=%s\n' "$royaume"
    printf 'KRB_NOM_SERVEUR=%s\n' "$nom_serveur"
    printf 'KRB_UTILISATEUR=%s\n' "$utilisateur"
    printf 'KRB_CLE_UTILISATEUR=%s\n' "$dossier/utilisateur.keytab"
    printf 'KRB_JOURNAL=%s\n' "$dossier/kdc.log"
    printf 'KRB_SERVEUR=%s\n' "$serveur"
    printf 'KRB_BASE=tarvel_krb\n'
    printf 'KRB_BASE_CHIFFREE=tarvel_krb_chiffree\n'
  } >"$info")
  inacheve=
  echo "krb-jetable: royaume $royaume sur 127.0.0.1 ; serveur PostgreSQL sur 127.0.0.1:$PGJ_PORT"
}

# For a program that signs in through its platform's own Kerberos: the
# Windows build under Wine, whose SSPI calls the build machine's Kerberos
# library, which takes its settings and its ticket cache from the
# environment that the process starts with.
executer() {
  local info=$1
  shift
  local KRB_DOSSIER='' KRB_CONFIG='' KRB_UTILISATEUR='' KRB_CLE_UTILISATEUR=''
  lire_description "$info"
  export KRB5_CONFIG=$KRB_CONFIG KRB5CCNAME=FILE:$KRB_DOSSIER/ticket-$$
  kinit -k -t "$KRB_CLE_UTILISATEUR" "$KRB_UTILISATEUR"
  exec "$@"
}

case ${1:-} in
  demarrer) [[ $# -eq 3 ]] || usage; demarrer "$2" "$3" ;;
  arreter) [[ $# -eq 2 ]] || usage; arreter "$2" ;;
  executer) [[ $# -ge 3 ]] || usage; executer "$2" "${@:3}" ;;
  *) usage ;;
esac
