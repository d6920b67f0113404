#!/usr/bin/env bash
# The Windows build, cross-compiled on Debian and tested under Wine. Each step
# is a script of scripts/windows/:
#   sources.sh        Debian's source packages of Qt, OpenSSL, gettext, libpq
#   bibliotheques.sh  those libraries for Windows, patched as Debian's, cached
#   programme.sh      the program and its suites, the zip, the installer
#   suites.sh         the suites and the installer under Wine
#
#   scripts/windows.sh [ctest options...]
#   scripts/windows.sh --bench [PAIRES]   start-up under Wine against a bare
#                                          window, instead of the suites
#   scripts/windows.sh --capture          docs/capture-windows.png instead of
#                                          the suites
# TARVEL_CACHE_WINDOWS names the cache (default ~/.cache/tarvel-windows).
set -euo pipefail
etapes=$(dirname "$0")/windows

bash "$etapes/sources.sh"
bash "$etapes/bibliotheques.sh"
bash "$etapes/programme.sh"
case ${1:-} in
  --bench) shift; exec bash "$etapes/bench.sh" "$@" ;;
  --capture) exec bash "$etapes/capture.sh" ;;
  *) exec bash "$etapes/suites.sh" "$@" ;;
esac
