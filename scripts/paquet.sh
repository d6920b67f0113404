#!/usr/bin/env bash
# Builds the Debian package into build-paquet/, then proves it: installs it,
# checks what it puts in place, starts the installed program (offscreen, for
# three seconds) and removes the package again.
#   scripts/paquet.sh
set -euo pipefail
source "$(dirname "$0")/commun.sh"

# dpkg-dev and file: CPack computes the package's dependencies with
# dpkg-shlibdeps, on the files that file(1) says are executables.
installer_paquets "${paquets_construction[@]}" dpkg-dev file desktop-file-utils

if dpkg-query -W -f='${Status}' tarvel 2>/dev/null | grep -q 'install ok installed'; then
  echo "tarvel: un paquet tarvel est déjà installé ; retirez-le d'abord (dpkg -r tarvel)" >&2
  exit 1
fi

werror=OFF
[[ -n ${CI:-} ]] && werror=ON
dossier=$racine/build-paquet
construire "$dossier" -DTARVEL_WERROR=$werror -DTARVEL_TESTS=OFF -DTARVEL_BENCH=OFF

cd "$dossier"
rm -f tarvel_*.deb
cpack -G DEB >/dev/null
paquets=(tarvel_*.deb)
deb=$dossier/${paquets[0]}
[[ -f $deb ]] || { echo "tarvel: cpack n'a produit aucun .deb" >&2; exit 1; }
echo "tarvel: paquet $deb"
dpkg-deb --field "$deb" Package Version Depends

essai=$(mktemp -d)
retirer() {
  en_root dpkg -r tarvel >/dev/null || true
  rm -rf "$essai"
}
trap retirer EXIT
en_root dpkg -i "$deb" >/dev/null

echec=0
for fichier in /usr/bin/tarvel /usr/share/applications/tarvel.desktop \
               /usr/share/icons/hicolor/{16x16,24x24,32x32,48x48,64x64,128x128,256x256}/apps/tarvel.png \
               /usr/share/icons/hicolor/scalable/apps/tarvel.svg; do
  [[ -e $fichier ]] || { echo "tarvel: le paquet n'a pas installé $fichier" >&2; echec=1; }
done
desktop-file-validate /usr/share/applications/tarvel.desktop || echec=1

# Still running when the timeout ends it (124) means it started and waited
# in its event loop; any other end is a failure to start.
set +e
(cd "$essai" && XDG_RUNTIME_DIR=$essai QT_QPA_PLATFORM=offscreen timeout 3 tarvel)
code=$?
set -e
if [[ $code -ne 124 ]]; then
  echo "tarvel: le programme installé s'est arrêté au démarrage (code $code)" >&2
  echec=1
fi

[[ $echec -eq 0 ]] || exit 1
echo "tarvel: le paquet s'installe, le programme démarre, le paquet se retire"
