#!/usr/bin/env bash
# The scaling suite under Wine at one display scale, set as Windows sets it:
# the display's DPI (LogPixels), which Wine reports to programs as Windows
# reports the monitor's. The suite runs on Qt's native platform, whose
# letters GDI draws, in a copy of the Wine prefix of its own, so that the
# cached prefix keeps 96 DPI and the other suites their display.
#
# GDI's own view of the dialog face's letters at that scale comes first
# (glyphes_gdi, no Qt in between): where Wine's GDI itself draws ink outside
# the black box it reports, the letters Qt draws from them are cut whatever
# Qt does, and the suite is told so; its letter check then stands down with
# that reason, the layout and size checks still run.
#
# With LISSAGE "cleartype", the display smooths text with ClearType, as
# Windows does by default: Qt then draws each glyph with a margin of two
# pixels around the box GDI reports, wide enough for what Wine's GDI draws
# past it, and the letter check runs whatever GDI reports. With "gris",
# Wine's default greyscale smoothing, for which Qt keeps no margin.
#
#   scripts/windows/essai-echelle.sh DPI ECHELLE gris|cleartype GLYPHES_GDI.exe wine SUITE.exe
#
# Run by CTest under scripts/windows/suites.sh, with its Wine set-up
# (WINEPREFIX, WINEPATH for the suite's Qt, no menu builder) on a virtual
# display.
set -euo pipefail
source "$(dirname "$0")/commun.sh"
entrer_dans_systeme_windows "$@"

usage() { echo "usage: $0 DPI ECHELLE gris|cleartype GLYPHES_GDI.exe wine SUITE.exe" >&2; exit 2; }
[[ $# -ge 6 ]] || usage
dpi=$1
echelle=$2
lissage=$3
glyphes=$(readlink -f "$4")
shift 4
[[ $lissage == gris || $lissage == cleartype ]] || usage

dossier_de_travail
# Copied once Wine has written it out whole.
wineserver -w
cp -a "$WINEPREFIX" "$travail/prefixe"
export WINEPREFIX=$travail/prefixe
a_la_sortie arreter_wine

wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
cd "$(dirname "${@: -1}")"

if [[ $lissage == cleartype ]]; then
  wine reg add 'HKCU\Control Panel\Desktop' /v FontSmoothing /d 2 /f >/dev/null 2>&1
  wine reg add 'HKCU\Control Panel\Desktop' /v FontSmoothingType /t REG_DWORD /d 2 /f >/dev/null 2>&1
else
  echo "--- GDI seul, ${dpi} dpi, échelle $echelle"
  # Only glyphes_gdi's own verdict stands the letter check down; a status
  # that it did not announce (a crash, a DLL missing) fails the row.
  code=0
  wine "$glyphes" "$echelle" | tr -d '\r' | tee "$travail/glyphes.txt" || code=$?
  verdict=$(sed -n 's/^verdict : \([0-9]\+\) echelle(s) coupee(s)$/\1/p' "$travail/glyphes.txt")
  if [[ -z $verdict || $verdict -ne $code ]]; then
    echo "essai-echelle: glyphes_gdi a fini (code $code) sans rendre son verdict" >&2
    exit 1
  fi
  if (( verdict > 0 )); then
    export TARVEL_GDI_COUPE="Wine's GDI itself draws ink outside the black box it reports for the dialog face at this scale (glyphes_gdi above)"
  fi
fi
echo "--- la fenêtre, ${dpi} dpi"
WINEQT_QPA_PLATFORM=windows TARVEL_ECHELLE=$echelle TARVEL_LISSAGE=$lissage "$@"
