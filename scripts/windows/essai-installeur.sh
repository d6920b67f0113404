#!/usr/bin/env bash
# The installer under Wine, as a user meets it, in a copy of the Wine prefix
# so that the cached one stays as it was:
#   1. a quiet install: the zip's files, byte for byte, in
#      %LOCALAPPDATA%\Programs\tarvel, the Start-menu shortcut with the icon,
#      one entry in the list of installed programs (French name, version, icon);
#   2. the installed program, where it lies, with a tarvel.ini that the test
#      writes beside it, shows its window and gets through to the throwaway
#      server (tst_programme_windows's testReussiDepuisLeFichier);
#   3. the same package again, a build with a higher version, a repair, an
#      uninstall: that tarvel.ini, the user's, is byte-identical after each;
#   4. after the uninstall nothing of the program remains but that tarvel.ini:
#      the prefix's files and registry are as before the install.
#
#   scripts/windows/essai-installeur.sh FICHIER.msi DOSSIER_DE_CONSTRUCTION
#
# Run by scripts/windows/suites.sh on a virtual display, with its Wine set-up
# (WINEPREFIX, WINEPATH for the test program's Qt, WINEQT_*, no menu builder).
set -euo pipefail
source "$(dirname "$0")/commun.sh"
entrer_dans_systeme_windows "$@"

[[ $# -eq 2 ]] || { echo "usage: $0 FICHIER.msi DOSSIER_DE_CONSTRUCTION" >&2; exit 2; }
msi=$(readlink -f "$1")
construction=$(readlink -f "$2")
zip=$(ls -d "$construction"/archive/tarvel-*-win64)
version=$(basename "$zip" | sed 's/^tarvel-\(.*\)-win64$/\1/')
essai_programme=$construction/tests/tst_programme_windows/tst_programme_windows.exe
nom="Testeur de connexion PostgreSQL"

annoncer_essai() { printf -- '--- installeur : %s\n' "$*"; }
echec() { echo "installeur : $*" >&2; exit 1; }

prefixe_d_essai

# MSI compares the first three fields of a version: the newer build has the
# third one raised.
IFS=. read -r majeure mineure correctif quatrieme <<<"$version"
version_suivante=$majeure.$mineure.$((correctif + 1)).${quatrieme:-0}
bash "$racine/scripts/windows/installeur.sh" "$zip" "$travail/suivant.msi" "$version_suivante"

dossier_shell() {
  wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders' /v "$1" \
    | tr -d '\r' | sed -n "s/^ *$1 *REG_SZ *//p"
}
installe_w="$(dossier_shell 'Local AppData')\\Programs\\tarvel"
installe=$(winepath -u "$installe_w")
raccourci="$(winepath -u "$(dossier_shell Programs)")/$nom.lnk"

# The prefix's files; its registry's keys and the names of their values (what
# is there, not what the values hold: Wine's display driver rewrites a date of
# its own whenever a window opens).
fichiers() { wineserver -w; (cd "$WINEPREFIX" && find drive_c | LC_ALL=C sort); }
registre() {
  wineserver -w
  awk '/^\[/ { cle = FILENAME ":" $0; sub(/\] [0-9]+$/, "]", cle); print cle }
       /^@=/ { print cle " @" }
       match($0, /^"([^"\\]|\\.)*"=/) { print cle " " substr($0, 1, RLENGTH - 1) }' \
    "$WINEPREFIX/user.reg" "$WINEPREFIX/system.reg" | LC_ALL=C sort
}
msiexec() { wine msiexec "$@" /qn || echec "msiexec $* : code $?"; }
# Wine 10's uninstaller writes its list to standard error.
entrees() { wine uninstaller --list 2>&1 | tr -d '\r' | grep -F "|||$nom" || true; }
cle_desinstallation() { wine reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$1" | tr -d '\r'; }

# The package's files, and only they with the user's tarvel.ini, all as in the zip.
verifier_fichiers() {
  diff -r -x tarvel.ini "$zip" "$installe" >&2 || echec "$1 : les fichiers installés diffèrent du zip"
}
verifier_ini() {
  [[ $(sha256sum <"$installe/tarvel.ini") == "$ini" ]] || echec "$1 : tarvel.ini a changé"
}
# One entry in the list of installed programs, at the given version.
verifier_entree() {
  local liste
  liste=$(entrees)
  [[ $(grep -c . <<<"$liste") -eq 1 ]] || echec "$1 : entrées installées : ${liste:-aucune}"
  code=${liste%%|*}
  grep -Eq "DisplayVersion +REG_SZ +$2\$" <<<"$(cle_desinstallation "$code")" \
    || echec "$1 : l'entrée n'est pas à la version $2"
}

fichiers_avant=$(fichiers)
registre_avant=$(registre)

# Whether the package under trial carries an Authenticode signature (CI signs
# it before the suites, scripts/windows/publier.sh): Wine's Windows Installer
# must install, upgrade and remove a signed package as an unsigned one.
signature="non signé"
osslsigncode extract-signature -in "$msi" -out "$travail/signature.p7s" >/dev/null 2>&1 && signature=signé
annoncer_essai "installation silencieuse ($version, $signature)"
msiexec /i "$msi"
verifier_fichiers "installation"
bash "$racine/scripts/windows/verifier-paquet.sh" "$installe"
[[ -f $raccourci ]] || echec "pas de raccourci « $nom » dans le menu Démarrer"
# A shell link holds its paths in the ANSI code page and in UTF-16.
lien=$(strings -a "$raccourci"; strings -a -el "$raccourci")
grep -qF "$installe_w\\tarvel.exe" <<<"$lien" || echec "le raccourci ne mène pas à $installe_w\\tarvel.exe"
verifier_entree "installation" "$version"
cle=$(cle_desinstallation "$code")
grep -Eq "DisplayName +REG_SZ +$nom\$" <<<"$cle" || echec "l'entrée ne porte pas le nom « $nom »"
# The icon of the entry, and the shortcut's, as Windows Installer keeps it.
icone=$(winepath -u "$(dossier_shell AppData)\\Microsoft\\Installer\\$code\\tarvel.ico")
cmp -s "$icone" "$racine/resources/tarvel.ico" || echec "l'icône de l'entrée n'est pas celle du programme"
grep -qF "$code\\tarvel.ico" <<<"$lien" || echec "le raccourci ne porte pas l'icône du programme"

annoncer_essai "le programme installé, avec son tarvel.ini, contre le serveur jetable"
demarrer_serveur_jetable "$travail/serveur"
TARVEL_PG_INFO=$serveur_jetable TARVEL_EXECUTABLE="$installe_w\\tarvel.exe" TARVEL_SUR_PLACE=1 \
  LC_ALL=fr_FR.UTF-8 wine "$essai_programme" testReussiDepuisLeFichier \
  || echec "le programme installé n'a pas obtenu la connexion"
[[ -f $installe/tarvel.ini ]] || echec "pas de tarvel.ini à côté du programme installé"
ini=$(sha256sum <"$installe/tarvel.ini")

annoncer_essai "le même paquet une seconde fois"
msiexec /i "$msi"
verifier_fichiers "réinstallation"
verifier_ini "réinstallation"
verifier_entree "réinstallation" "$version"
premier=$code

annoncer_essai "une version plus récente ($version_suivante)"
msiexec /i "$travail/suivant.msi"
verifier_fichiers "mise à jour"
verifier_ini "mise à jour"
verifier_entree "mise à jour" "$version_suivante"
[[ $code != "$premier" ]] || echec "mise à jour : le code de produit n'a pas changé"

annoncer_essai "réparation"
# A file lost and one damaged, which the repair must restore. Wine's msiexec
# repairs only through these properties (its /f takes no package), which are
# what /fa sets on Windows.
rm "$installe/Qt6Core.dll"
printf 'abîmé' >"$installe/tarvel.exe"
msiexec /i "$travail/suivant.msi" REINSTALL=ALL REINSTALLMODE=amus
verifier_fichiers "réparation"
verifier_ini "réparation"

annoncer_essai "désinstallation"
msiexec /x "$code"
verifier_ini "désinstallation"
[[ -z $(entrees) ]] || echec "désinstallation : le programme est encore dans la liste : $(entrees)"
# Nothing else than the user's tarvel.ini and the folders that hold it, and
# nothing of what was there before the install gone. Windows Installer's own
# folders (the packages it keeps, the icons of what it installs), which every
# Windows has and a fresh prefix lacks, may stay, empty.
relatif() { realpath --relative-to="$WINEPREFIX" "$(winepath -u "$1")"; }
ini_relatif=$(relatif "$installe_w\\tarvel.ini")
dossiers_msi=("$(relatif 'C:\windows\Installer')" "$(relatif "$(dossier_shell AppData)\\Microsoft\\Installer")")
while read -r reste; do
  [[ $ini_relatif == "$reste" || $ini_relatif == "$reste"/* || " ${dossiers_msi[*]} " == *" $reste "* ]] \
    || echec "désinstallation : il reste $reste"
done < <(LC_ALL=C comm -13 <(echo "$fichiers_avant") <(fichiers))
[[ -z $(LC_ALL=C comm -23 <(echo "$fichiers_avant") <(fichiers)) ]] || echec "désinstallation : des fichiers d'avant ont disparu"
# In the registry, the same, but for Windows Installer's own keys, which it
# makes empty on first use. Wine's files write a key's separators "\\".
s='\\\\'
propres_a_msi="${s}Microsoft${s}(Installer|Windows${s}CurrentVersion${s}Installer(${s}UserData${s}S-[0-9-]+)?)"
propres_a_msi+="${s}(Features|Products|UpgradeCodes|Components)\]$"
while read -r reste; do
  [[ $reste =~ $propres_a_msi ]] || echec "désinstallation : il reste dans le registre $reste"
done < <(LC_ALL=C comm -13 <(echo "$registre_avant") <(registre))
[[ -z $(LC_ALL=C comm -23 <(echo "$registre_avant") <(registre)) ]] || echec "désinstallation : des clés d'avant ont disparu"
annoncer_essai "réussi"
