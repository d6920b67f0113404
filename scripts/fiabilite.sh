#!/usr/bin/env bash
# Reliability gates, after scripts/test.sh:
#   1. every suite again in a build with AddressSanitizer, UndefinedBehavior-
#      Sanitizer and LeakSanitizer (build-asan);
#   2. the scripted window session under valgrind memcheck (build).
# Both run even when the first fails; the exit status is non-zero if either did.
set -euo pipefail
source "$(dirname "$0")/commun.sh"

installer_construction
installer_paquets "${paquets_fiabilite[@]}"

echec=0

# Only the program's third-party libraries may be named in the suppressions;
# a leak of the program's own is always reported. Halting on the first report
# makes the suite that caused it fail, with its trace in the output.
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export LSAN_OPTIONS=suppressions=$racine/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

echo "tarvel: construction avec les sanitizers (build-asan)"
# The benchmarks time the program: meaningless under the sanitizers. The
# program's memory is the same whatever the server's release: the other
# releases' servers are met by the ordinary build alone.
construire "$racine/build-asan" -DTARVEL_SANITIZE=ON -DTARVEL_WERROR=ON -DTARVEL_BENCH=OFF -DTARVEL_AUTRES_SERVEURS=OFF
echo "tarvel: toutes les suites sous ASan, UBSan et LSan"
# The lock's suite runs Debian's Python, not the program: nothing to sanitize.
(cd "$racine/build-asan" && ctest --output-on-failure -E '^tst_verrou$') || echec=1

unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS

# memcheck needs no flags of its own: the ordinary build (scripts/test.sh's)
# serves, with the memcheck run added to its tests, and after test.sh
# nothing is compiled again.
echo "tarvel: session scriptée sous valgrind memcheck (build)"
construire "$racine/build" -DTARVEL_WERROR="$(option_werror)" -DTARVEL_VALGRIND=ON
(cd "$racine/build" && ctest --output-on-failure -R '^valgrind_session_postgres$') || echec=1

if [[ $echec -ne 0 ]]; then
  echo "tarvel: fiabilité : ÉCHEC" >&2
fi
exit $echec
