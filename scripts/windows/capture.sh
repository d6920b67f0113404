#!/usr/bin/env bash
# The screenshot of the Windows build for the documentation
# (docs/capture-windows.png): the zip's tarvel.exe under Wine in Windows 11's
# style, drawn by Wine as Windows draws it (title bar included), after a
# refused and a successful test against a throwaway server, typed in as a
# user would (xdotool).
#
#   scripts/windows.sh --capture
#
# which builds what it needs first. The first test is refused because
# tarvel.ini names the role "postgres", which has no such password; the user
# field is then corrected by typing the test role's name. The password comes
# from tarvel.ini and is never typed: the picture shows it masked only.
set -euo pipefail
source "$(dirname "$0")/commun.sh"
entrer_dans_systeme_windows "$@"
charger_options

if [[ ${1:-} != --sur-ecran ]]; then
  preparer_wine
  ecran_virtuel bash "$0" --sur-ecran
  exit
fi
zip=$(paquet_deballe)
sortie=$racine/docs/capture-windows.png
installer_paquets "${paquets_capture_windows[@]}"

dossier_de_travail
demarrer_serveur_jetable "$travail"
a_la_sortie arreter_wine
cp -r "$zip" "$travail/tarvel"
(umask 077
 printf '[general]\r\nip=%s\r\nport=%s\r\nnomBase=%s\r\nnomUtilisateur=postgres\r\nmotDePasse=%s\r\n' \
   "$PGJ_HOTE" "$PGJ_PORT" "$PGJ_BASE" "$PGJ_MOT_DE_PASSE" >"$travail/tarvel/tarvel.ini")

# The native platform and the zip's own DLLs, as the program runs for a user;
# a French user, for the stamps of the log; the style that Qt takes by itself
# on Windows 11, which Wine, reporting an older Windows, must be told.
env -u WINEQT_QPA_PLATFORM -u WINEPATH LC_ALL=fr_FR.UTF-8 WINEQT_STYLE_OVERRIDE=windows11 \
  wine "$travail/tarvel/tarvel.exe" &
fenetre=$(timeout 60 xdotool search --sync --onlyvisible --name '^Testeur de connexion PostgreSQL$' | head -n 1)
presser_tester "$fenetre"
sleep 4
# From "Tester" back to the user field, and the test role's name in it.
xdotool key --delay 150 shift+Tab shift+Tab ctrl+a
xdotool type --delay 60 "$PGJ_UTILISATEUR"
xdotool key --delay 150 Tab Tab space
sleep 4

mkdir -p "$(dirname "$sortie")"
import -window "$fenetre" "$sortie"
echo "tarvel: capture écrite dans docs/capture-windows.png"
