#!/usr/bin/env bash
# Set-up, build and every test. The suites that need PostgreSQL start a
# throwaway server of their own.
set -euo pipefail
source "$(dirname "$0")/commun.sh"

installer_construction
construire "$racine/build" -DTARVEL_WERROR="$(option_werror)" -DTARVEL_VALGRIND=OFF
cd "$racine/build"
ctest --output-on-failure "$@"
