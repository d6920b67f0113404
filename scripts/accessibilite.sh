#!/usr/bin/env bash
# The real program as a screen reader meets it: on a virtual X display, with a
# D-Bus session and the accessibility bus, tests/atspi/lecteur_ecran.py reads
# the tree that AT-SPI exposes and drives a test from the keyboard, after
# which the focus must be on "Tester" again. The program runs as a copy with
# a tarvel.ini of its own that points to a throwaway server.
#
#   scripts/accessibilite.sh [PROGRAMME]
#
# PROGRAMME, or the variable TARVEL_PROGRAMME, defaults to build/tarvel.
# Exits non-zero if any check fails; the server, the display, the buses and
# the program are stopped on every way out.
set -euo pipefail
source "$(dirname "$0")/commun.sh"

installer_paquets "${paquets_accessibilite[@]}"

programme=${1:-${TARVEL_PROGRAMME:-$racine/build/tarvel}}
if [[ ! -x $programme ]]; then
  echo "accessibilite: aucun programme à lancer : $programme" >&2
  exit 1
fi

# The machine's PG* variables and ~/.pgpass must not steer the program's test.
vider_environnement_pg
export PGPASSFILE=/nonexistent/tarvel-pgpass PGSERVICEFILE=/nonexistent/tarvel-pg_service.conf

dossier_de_travail
# Each helper runs in a process group of its own, ended whole: the session
# bus takes with it what it started (the accessibility bus and its registry).
groupes=()

arreter_groupes() {
  local groupe
  for groupe in "${groupes[@]}"; do
    kill -TERM -- "-$groupe" 2>/dev/null || true
  done
  for groupe in "${groupes[@]}"; do
    for _ in $(seq 1 50); do
      kill -0 -- "-$groupe" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL -- "-$groupe" 2>/dev/null || true
  done
  wait 2>/dev/null || true
}

a_la_sortie arreter_groupes

# lancer JOURNAL COMMANDE...: in the background, in a new process group
# whose number is its own pid.
lancer() {
  local journal=$1
  shift
  setsid "$@" >"$journal" 2>&1 </dev/null &
  groupes+=("$!")
}

# attendre SECONDES COMMANDE...: until the command succeeds.
attendre() {
  local limite=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < limite)) || return 1
    sleep 0.2
  done
}

echec() {
  echo "accessibilite: $*" >&2
  local journal
  for journal in "$travail"/*.log; do
    [[ -s $journal ]] || continue
    echo "--- $(basename "$journal")" >&2
    tail -n 20 "$journal" >&2
  done
  exit 1
}

# An X display of our own, with a cookie, on the first free number.
demarrer_affichage() {
  local numero
  export XAUTHORITY=$travail/Xauthority
  : >"$XAUTHORITY"
  for numero in $(seq 90 140); do
    [[ -e /tmp/.X$numero-lock || -e /tmp/.X11-unix/X$numero ]] && continue
    xauth -q add ":$numero" . "$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')"
    lancer "$travail/xvfb.log" Xvfb ":$numero" -screen 0 1280x1024x24 -nolisten tcp -auth "$XAUTHORITY"
    export DISPLAY=:$numero
    if attendre 15 xdotool getdisplaygeometry; then
      return 0
    fi
    # Taken meanwhile, or failed: try the next number.
    kill -TERM -- "-${groupes[-1]}" 2>/dev/null || true
    unset 'groupes[-1]'
  done
  echec "Xvfb ne démarre pas"
}

# A session bus, and on it the accessibility bus that at-spi-bus-launcher
# starts on the first request.
demarrer_bus() {
  lancer "$travail/dbus.log" dbus-daemon --session --nofork --nopidfile --print-address=1
  attendre 10 grep -q '^unix:' "$travail/dbus.log" || echec "le bus de session ne démarre pas"
  DBUS_SESSION_BUS_ADDRESS=$(grep -m 1 '^unix:' "$travail/dbus.log")
  export DBUS_SESSION_BUS_ADDRESS
  attendre 30 dbus-send --session --print-reply --reply-timeout=5000 --dest=org.a11y.Bus \
    /org/a11y/bus org.a11y.Bus.GetAddress || echec "le bus d'accessibilité ne démarre pas"
}

demarrer_affichage
demarrer_bus

demarrer_serveur_jetable "$travail" >/dev/null

mkdir "$travail/programme"
cp "$programme" "$travail/programme/tarvel"
ecrire_ini_jetable "$travail/programme/tarvel.ini"

lancer "$travail/tarvel.log" env QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 LC_ALL=C.UTF-8 \
  "$travail/programme/tarvel"

# Debian's own Python, which has the AT-SPI bindings whatever python3 is first
# on the PATH.
if ! timeout 180 /usr/bin/python3 "$racine/tests/atspi/lecteur_ecran.py" "$travail/programme/tarvel.ini"; then
  echec "la vérification par AT-SPI a échoué"
fi
kill -0 "${groupes[-1]}" 2>/dev/null || echec "le programme s'est arrêté pendant la vérification"
echo "accessibilite: arbre AT-SPI et focus après un test au clavier : conformes"
