#!/usr/bin/env bash
# The Windows installer (.msi, per user) made with wixl from the unpacked zip:
# its files are the zip's, listed by wixl-heat, around
# resources/windows/tarvel.wxs.
#
#   scripts/windows/installeur.sh DOSSIER_DU_ZIP FICHIER.msi [VERSION]
#
# VERSION is the zip's (its folder is named tarvel-VERSION-win64) unless given.
set -euo pipefail
source "$(dirname "$0")/commun.sh"

[[ $# -ge 2 ]] || { echo "usage: $0 DOSSIER_DU_ZIP FICHIER.msi [VERSION]" >&2; exit 2; }
dossier=$(cd "$1" && pwd)
msi=$2
version=${3:-$(basename "$dossier" | sed -n 's/^tarvel-\(.*\)-win64$/\1/p')}
[[ -n $version ]] || { echo "installeur: version introuvable dans ${dossier##*/}" >&2; exit 1; }

installer_paquets wixl

travail=$(mktemp -d)
trap 'rm -rf "$travail"' EXIT
# wixl finds files by paths relative to where it runs only.
ln -s "$dossier" "$travail/fichiers"
ln -s "$racine/resources/tarvel.ico" "$travail/tarvel.ico"
cd "$travail"
# The folder's own files first, so that wixl-heat gives them one directory.
(cd fichiers && { find . -maxdepth 1 -type f | LC_ALL=C sort; find . -mindepth 2 -type f | LC_ALL=C sort; }) \
  | sed 's|^\./|fichiers/|' \
  | wixl-heat --prefix fichiers/ --directory-ref INSTALLDIR --component-group Fichiers \
      --var var.Source --win64 >fichiers.wxs
wixl --arch x64 -D Version="$version" -D Source=fichiers -D Icone=tarvel.ico -D Win64=yes \
  -o tarvel.msi "$racine/resources/windows/tarvel.wxs" fichiers.wxs
cd - >/dev/null
mv "$travail/tarvel.msi" "$msi"
