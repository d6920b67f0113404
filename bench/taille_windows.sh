#!/usr/bin/env bash
# The size of the Windows zip and of its unpacked folder, against a bare Qt
# Widgets window (bench/fenetre_nue) packaged the same way: the same Qt, MinGW
# runtime, libpq and OpenSSL DLLs, the same plugins and third-party notices,
# stripped as CMake strips, zipped by the same writer (CMake's). What the
# bare window's package lacks is tarvel's own: its program, its example
# tarvel.ini, its licence and its SBOM. Goal: at most 1.10 for both.
#
#   bench/taille_windows.sh [DOSSIER_DE_CONSTRUCTION]
#
# The folder is scripts/windows.sh's (build-windows/construction by default),
# once that script has made and unpacked the zip. Exit code 1 above the goal.
set -euo pipefail

source "$(dirname "$0")/../scripts/commun.sh"
construction=${1:-$racine/build-windows/construction}
zip=$(ls -d "$construction"/archive/tarvel-*-win64)
nom=$(basename "$zip")
dossier_de_travail

mkdir "$travail/tarvel" "$travail/nue"
cp -r "$zip" "$travail/tarvel/"
cp -r "$zip" "$travail/nue/"
nue=$travail/nue/$nom
rm "$nue/tarvel.exe" "$nue/tarvel.ini.exemple" "$nue/licences/tarvel.txt" "$nue/licences/tarvel.cdx.json"
x86_64-w64-mingw32-strip -o "$nue/fenetre_nue.exe" "$construction/bench/fenetre_nue.exe"

octets_dossier() { find "$1" -type f -printf '%s\n' | awk '{ total += $1 } END { print total }'; }
octets_zip() {
  (cd "$1" && cmake -E tar cf "$travail/$2.zip" --format=zip "$nom")
  stat -c %s "$travail/$2.zip"
}

zip_tarvel=$(octets_zip "$travail/tarvel" tarvel)
zip_nue=$(octets_zip "$travail/nue" nue)
dossier_tarvel=$(octets_dossier "$travail/tarvel/$nom")
dossier_nue=$(octets_dossier "$nue")

echo "Windows packages: tarvel against a bare Qt Widgets window packaged alike"
awk -v zt="$zip_tarvel" -v zn="$zip_nue" -v dt="$dossier_tarvel" -v dn="$dossier_nue" 'BEGIN {
  printf "%-16s %14s %14s %8s\n", "", "tarvel", "bare window", "ratio"
  printf "%-16s %14d %14d %8.3f\n", "zip (bytes)", zt, zn, zt / zn
  printf "%-16s %14d %14d %8.3f\n", "unpacked", dt, dn, dt / dn
}'
echo "(the zip that scripts/windows/programme.sh packs: $(stat -c %s "$(dirname "$construction")/$nom.zip") bytes)"
echo "Files of tarvel's folder, in bytes:"
(cd "$travail/tarvel/$nom" && find . -type f -printf '%12s  %P\n' | sort -rn)
echo "and the bare window's own: $(stat -c '%12s  %n' "$nue/fenetre_nue.exe" | sed "s|$nue/||")"
awk -v zt="$zip_tarvel" -v zn="$zip_nue" -v dt="$dossier_tarvel" -v dn="$dossier_nue" \
  'BEGIN { exit (zt / zn > 1.10 || dt / dn > 1.10) }'
