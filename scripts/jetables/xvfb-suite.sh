#!/usr/bin/env bash
# A command on a throwaway X display of its own, with a cookie of its own;
# its exit status is the command's.
#   scripts/jetables/xvfb-suite.sh [--ecran LARGEURxHAUTEURxPROFONDEUR] COMMANDE...
#
# Xvfb chooses the display itself (-displayfd): it takes the first number
# it can listen on. xvfb-run -a took the first number without a lock file
# in /tmp, but a system of scripts/systemes.sh has a /tmp of its own while
# X's abstract sockets belong to the whole network namespace: two runs side
# by side, one of them in such a system, chose the same number, and the
# second display never started.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../commun.sh"

ecran=1600x1200x24
if [[ ${1:-} == --ecran ]]; then
  ecran=$2
  shift 2
fi
[[ $# -gt 0 ]] || { echo "usage: $0 [--ecran LxHxP] COMMANDE..." >&2; exit 2; }

# The folder's name is quoted wherever it goes: CI's TMPDIR holds a blank.
travail=$(mktemp -d)
serveur=
arreter_ecran() {
  [[ -z $serveur ]] || { kill -TERM "$serveur" 2>/dev/null; wait "$serveur" 2>/dev/null; } || true
  rm -rf -- "$travail"
}
a_la_sortie arreter_ecran

# The server takes every cookie of its authority file whatever display the
# entry names; a client looks for its own display's. The number is known
# once the server listens, so the cookie is written twice: under :0 for the
# server, then under the chosen number for the command.
cookie=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')
export XAUTHORITY=$travail/Xauthority
: >"$XAUTHORITY"
xauth -q -f "$XAUTHORITY" add :0 . "$cookie"
mkfifo "$travail/numero"
Xvfb -displayfd 3 -screen 0 "$ecran" -nolisten tcp -auth "$XAUTHORITY" \
  3>"$travail/numero" </dev/null >"$travail/xvfb.log" 2>&1 &
serveur=$!
numero=
read -r -t 30 numero <"$travail/numero" || true
if [[ ! $numero =~ ^[0-9]+$ ]]; then
  echo "xvfb-suite: Xvfb ne démarre pas :" >&2
  cat "$travail/xvfb.log" >&2
  exit 1
fi
xauth -q -f "$XAUTHORITY" add ":$numero" . "$cookie"
export DISPLAY=:$numero

code=0
"$@" || code=$?
exit "$code"
