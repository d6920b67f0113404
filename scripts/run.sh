#!/usr/bin/env bash
# Set-up, build, then the program against a throwaway demo server.
#   scripts/run.sh             build, start a demo server, open the program on it
#   scripts/run.sh --no-demo   build and open build/tarvel alone
set -euo pipefail
source "$(dirname "$0")/commun.sh"

demo=1
case ${1:-} in
  --no-demo) demo=0 ;;
  '') ;;
  *) echo "usage: $0 [--no-demo]" >&2; exit 2 ;;
esac

installer_construction
construire "$racine/build"

if [[ -z ${QT_QPA_PLATFORM:-} && -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "tarvel: aucun affichage (ni DISPLAY ni WAYLAND_DISPLAY) ; lancez par exemple : xvfb-run -a $0${*:+ $*}" >&2
  exit 1
fi

if [[ $demo -eq 0 ]]; then
  exec "$racine/build/tarvel"
fi

dossier_demo=$racine/build/demo
demarrer_serveur_jetable "$dossier_demo"

cp "$racine/build/tarvel" "$dossier_demo/tarvel"
ecrire_ini_jetable "$dossier_demo/tarvel.ini"
echo "tarvel: démonstration sur $PGJ_HOTE:$PGJ_PORT, base $PGJ_BASE, utilisateur $PGJ_UTILISATEUR ; appuyez sur « Tester »."

set +e
"$dossier_demo/tarvel"
code=$?
set -e
exit $code
