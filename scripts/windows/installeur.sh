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
retirer_travail() { rm -rf "$travail"; }
a_la_sortie retirer_travail
# wixl finds files by paths relative to where it runs only.
ln -s "$dossier" "$travail/fichiers"
ln -s "$racine/resources/tarvel.ico" "$travail/tarvel.ico"
cd "$travail"
# The folder's own files first, so that wixl-heat gives them one directory.
(cd fichiers && { find . -maxdepth 1 -type f | LC_ALL=C sort; find . -mindepth 2 -type f | LC_ALL=C sort; }) \
  | sed 's|^\./|fichiers/|' \
  | wixl-heat --prefix fichiers/ --directory-ref INSTALLDIR --component-group Fichiers \
      --var var.Source --win64 >fichiers.wxs
# Windows Installer takes back at uninstall only the folders it is told of:
# locale\ and locale\<language>\ hold no file of their own, only folders, and
# would stay. Each folder of the package gets a component that removes it, as
# a per-user install owes the user's profile (ICE64); its GUID is drawn from
# the folder's name, so that every build gives the same one.
guid() { md5sum <<<"$1" | sed 's/^\(.\{8\}\)\(.\{4\}\)\(.\{4\}\)\(.\{4\}\)\(.\{12\}\).*/\U\1-\2-\3-\4-\5/'; }
{
  echo '<?xml version="1.0" encoding="utf-8"?>'
  echo '<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi"><Fragment>'
  dossiers_msi=(INSTALLDIR $(sed -n 's/.*<Directory Id="\([^"]*\)".*/\1/p' fichiers.wxs))
  for dossier_msi in "${dossiers_msi[@]}"; do
    echo "<DirectoryRef Id=\"$dossier_msi\"><Component Id=\"Retirer$dossier_msi\" Guid=\"$(guid "$dossier_msi")\">"
    echo "<RegistryValue Root=\"HKCU\" Key=\"Software\\tarvel\\dossiers\" Name=\"$dossier_msi\" Type=\"integer\" Value=\"1\" KeyPath=\"yes\"/>"
    echo "<RemoveFolder Id=\"Retirer$dossier_msi\" On=\"uninstall\"/></Component></DirectoryRef>"
  done
  echo '<ComponentGroup Id="Dossiers">'
  printf '<ComponentRef Id="Retirer%s"/>\n' "${dossiers_msi[@]}"
  echo '</ComponentGroup></Fragment></Wix>'
} >dossiers.wxs
wixl --arch x64 -D Version="$version" -D Source=fichiers -D Icone=tarvel.ico -D Win64=yes \
  -o tarvel.msi "$racine/resources/windows/tarvel.wxs" fichiers.wxs dossiers.wxs
cd - >/dev/null
mv "$travail/tarvel.msi" "$msi"
