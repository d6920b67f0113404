#!/usr/bin/env bash
# The benchmark programs (bench/), built in Release and run against silent
# peers and a throwaway PostgreSQL server. Run on demand: they measure times,
# which a shared machine disturbs, so they are no part of the test run.
#
#   scripts/bench.sh                 build, run everything, summary
#   scripts/bench.sh --prioritaire   the same, the programs under the real-time
#                                    scheduler (root): what remains late is
#                                    the program's, not the other processes'
#
# Exit code 0 when every target is met, 1 when one is missed.
set -euo pipefail
source "$(dirname "$0")/commun.sh"

prioritaire=()
case ${1:-} in
  --prioritaire) prioritaire=(chrt --fifo 10) ;;
  '') ;;
  *) echo "usage: $0 [--prioritaire]" >&2; exit 2 ;;
esac

installer_construction
dossier=$racine/build-bench
construire "$dossier" -DCMAKE_BUILD_TYPE=Release -DTARVEL_TESTS=OFF
programmes=$dossier/bench

demarrer_serveur_jetable "$programmes"

export QT_QPA_PLATFORM=offscreen
export TARVEL_PG_INFO=$serveur_jetable
# Qt wants a private run-time folder and warns on every start without one.
if [[ -z ${XDG_RUNTIME_DIR:-} ]]; then
  execution=$(mktemp -d)
  retirer_execution() { rm -rf -- "$execution"; }
  a_la_sortie retirer_execution
  export XDG_RUNTIME_DIR=$execution
fi

charge() { cut -d' ' -f1-3 /proc/loadavg; }
echo
echo "bench: $(nproc) cœurs, charge moyenne (1, 5, 15 min) au départ : $(charge)"

resultats=()
manques=0
# lancer NOM COMMANDE [ARGUMENTS...]
lancer() {
  local nom=$1
  shift
  echo
  if "${prioritaire[@]}" "$@"; then
    resultats+=("  $nom : OK")
  else
    resultats+=("  $nom : MANQUÉ")
    manques=$((manques + 1))
  fi
}

lancer boucle_silencieuse "$programmes/boucle_silencieuse" 5
lancer rythme_succes "$programmes/rythme_succes" 20
lancer "mesure_demarrage (offscreen)" "$programmes/mesure_demarrage" 40 "$dossier/tarvel"
# On a real X display, where the window icon is made: a throwaway Xvfb, and
# no session bus, which nothing would start for it.
lancer "mesure_demarrage (xcb, Xvfb)" env QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS=disabled: \
  bash "$racine/scripts/jetables/xvfb-suite.sh" --ecran 1280x1024x24 "$programmes/mesure_demarrage" 40

echo
echo "bench: charge moyenne à la fin : $(charge)"
echo "bench: résumé"
printf '%s\n' "${resultats[@]}"
[[ $manques -eq 0 ]]
