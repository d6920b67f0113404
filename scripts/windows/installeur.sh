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
entrer_dans_systeme_windows "$@"

[[ $# -ge 2 ]] || { echo "usage: $0 DOSSIER_DU_ZIP FICHIER.msi [VERSION]" >&2; exit 2; }
dossier=$(cd "$1" && pwd)
msi=$2
version=${3:-$(basename "$dossier" | sed -n 's/^tarvel-\(.*\)-win64$/\1/p')}
[[ -n $version ]] || { echo "installeur: version introuvable dans ${dossier##*/}" >&2; exit 1; }

fixer_epoque

dossier_de_travail
# wixl finds files by paths relative to where it runs only. Its cabinet dates
# each file by its modification time: a copy, every file of it dated by
# SOURCE_DATE_EPOCH.
cp -r "$dossier" "$travail/fichiers"
find "$travail/fichiers" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
ln -s "$racine/resources/tarvel.ico" "$travail/tarvel.ico"
cd "$travail"
# The folder's own files first, so that wixl-heat gives them one directory.
(cd fichiers && { find . -maxdepth 1 -type f | LC_ALL=C sort; find . -mindepth 2 -type f | LC_ALL=C sort; }) \
  | sed 's|^\./|fichiers/|' \
  | wixl-heat --prefix fichiers/ --directory-ref INSTALLDIR --component-group Fichiers \
      --var var.Source --win64 >heat.wxs
# wixl-heat names folders at random: each is named instead by its path in the
# package, and so are the GUIDs of the components drawn from it below
# (Windows Installer wants one GUID for one resource, release after release).
# Every GUID of the package is a name-based UUID under its upgrade code.
code_amont=13668C3B-FCB7-4AA0-AF12-EFEB030DDC64
guid() { /usr/bin/python3 -c 'import sys, uuid; print(str(uuid.uuid5(uuid.UUID(sys.argv[1]), sys.argv[2])).upper())' \
           "$code_amont" "$1"; }
/usr/bin/python3 - heat.wxs fichiers.wxs dossiers.txt <<'FIN'
import hashlib, re, sys
chemins, lignes, dossiers = [], [], []
with open(sys.argv[1], encoding="utf-8") as entree:
    for ligne in entree:
        ouvert = re.search(r'<Directory Id="dir[0-9A-F]+" Name="([^"]*)">', ligne)
        if ouvert:
            chemins.append(ouvert.group(1))
            chemin = "/".join(chemins)
            ident = "dir" + hashlib.md5(chemin.encode()).hexdigest().upper()
            ligne = ligne.replace(ouvert.group(0), f'<Directory Id="{ident}" Name="{ouvert.group(1)}">')
            dossiers.append(f"{ident} {chemin}\n")
        elif "</Directory>" in ligne:
            chemins.pop()
        lignes.append(ligne)
open(sys.argv[2], "w", encoding="utf-8").writelines(lignes)
open(sys.argv[3], "w", encoding="utf-8").writelines(dossiers)
FIN
# Windows Installer takes back at uninstall only the folders it is told of:
# locale\ and locale\<language>\ hold no file of their own, only folders, and
# would stay. Each folder of the package gets a component that removes it, as
# a per-user install owes the user's profile (ICE64).
{
  echo '<?xml version="1.0" encoding="utf-8"?>'
  echo '<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi"><Fragment>'
  dossiers_msi=("INSTALLDIR ")
  while read -r ident chemin; do dossiers_msi+=("$ident $chemin"); done <dossiers.txt
  for dossier_msi in "${dossiers_msi[@]}"; do
    ident=${dossier_msi%% *}
    echo "<DirectoryRef Id=\"$ident\"><Component Id=\"Retirer$ident\" Guid=\"$(guid "dossier:${dossier_msi#* }")\">"
    echo "<RegistryValue Root=\"HKCU\" Key=\"Software\\tarvel\\dossiers\" Name=\"$ident\" Type=\"integer\" Value=\"1\" KeyPath=\"yes\"/>"
    echo "<RemoveFolder Id=\"Retirer$ident\" On=\"uninstall\"/></Component></DirectoryRef>"
  done
  echo '<ComponentGroup Id="Dossiers">'
  printf '<ComponentRef Id="Retirer%s"/>\n' "${dossiers_msi[@]%% *}"
  echo '</ComponentGroup></Fragment></Wix>'
} >dossiers.wxs
# One content, one package: the product code (a new one for each new content,
# which a major upgrade replaces) and the package code are drawn from the
# version, the files and the sources of the installer.
contenu=$( { echo "$version"
             (cd fichiers && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum)
             cat "$racine/resources/windows/tarvel.wxs" fichiers.wxs dossiers.wxs tarvel.ico; } | sha256sum)
wixl --arch x64 -D Version="$version" -D Source=fichiers -D Icone=tarvel.ico -D Win64=yes \
  -D CodeProduit="$(guid "produit:${contenu%% *}")" \
  -o tarvel.msi "$racine/resources/windows/tarvel.wxs" fichiers.wxs dossiers.wxs
# wixl draws the package code at random and dates the package by the clock.
/usr/bin/python3 "$racine/scripts/windows/resume-msi.py" tarvel.msi "$(guid "paquet:${contenu%% *}")" \
  "$SOURCE_DATE_EPOCH"
# Signed last, over the summary information too, when the build is given a
# key or the release's detached signatures (scripts/windows/signature.sh).
authentifier tarvel.msi "$(basename "$msi")"
cd - >/dev/null
mv "$travail/tarvel.msi" "$msi"
