#!/usr/bin/env bash
# Every Linux suite on the arm64 build, under Debian 13's QEMU
# (scripts/emulation-arm64.sh), registered with binfmt_misc for the run and
# removed after. For each Debian release named (those the lock makes
# packages for unless named), in a clone of HEAD of its own,
# build-arm64/suites/debian-N/tarvel, and in a cached system of that release
# with arm64 as a foreign architecture (paquets_suites_arm64,
# scripts/paquets.sh): the program and its suites cross-built for arm64, as
# debian/rules configures the package, by debhelper's own dh_auto_configure
# under dpkg-architecture -a arm64 (the cross compiler, CMAKE_SYSTEM_NAME and
# _PROCESSOR, the arm64 pkg-config; moc, rcc and uic the amd64
# qt6-base-dev-tools' that Debian's arm64 Qt names), then ctest on that
# build and the AT-SPI check (scripts/accessibilite.sh) on its program. The
# servers, poolers, Kerberos realm, displays and buses that the suites start
# are the system's amd64 ones; the other releases' servers come from the
# machine's cached systems, whose folder and locks the system shares.
#   scripts/suites-arm64.sh [12|13...]
# The releases run newest first, Debian 13 before 12 unless named otherwise.
#
# Left out, as they run no arm64 code: tst_verrou and tst_cle_cache, which
# check the lock and the Windows libraries' keys with the machine's Python.
# Left out too, on every release, the soak (tst_endurance_postgres): its
# 200 tests in a row take some 270 s under emulation on two free
# processors, 440 s under a load of 14, and would put CI on two processors
# over its time. What it checks, that descriptors, memory and server
# connections come back, hangs on the program's own code rather than on the
# processor: CI runs it natively, and the sanitizers and valgrind run that
# code too (scripts/fiabilite.sh). The first release runs every other
# suite; a further release leaves out, as .ci/debian's --autre-version
# does, what depends on no release: the connection suite against the other
# releases' servers.
# In the foreground only: at CI's background class the emulated suites,
# starved beside busy processors, miss their waits for a window or a reply.
set -euo pipefail
source "$(dirname "$0")/emulation-arm64.sh"

if [[ $(id -u) -ne 0 ]]; then
  exec sudo --preserve-env=CI,TARVEL_VERROU -- "$0" "$@"
fi

sortie=$racine/build-arm64/suites
# The build's folder in the clone, relative: dh_auto_configure takes none other.
construction=build-suites
# Where the system sees the clone.
clone_vu=/usr/src/tarvel
suites_hors_emulation='tst_verrou|tst_cle_cache|tst_endurance_postgres'
suites_sans_release='postgres[0-9]+_(demarrer|arreter)|tst_connexion_postgres_[0-9]+'

# est_arm64 FICHIER: whether FICHIER is an AArch64 ELF program.
est_arm64() {
  [[ $(readelf -h -- "$1" 2>/dev/null | sed -n 's/^ *Machine: *//p') == AArch64 ]]
}

# construire_arm64: in the system, the program and its suites cross-built
# as dh_auto_configure configures a cross build, with the build options of
# scripts/test.sh. nocheck would switch BUILD_TESTING off: it is not set.
# DH_QUIET keeps debhelper from making the build verbose.
construire_arm64() {
  rm -rf -- "${racine:?}/$construction"
  (cd "$racine" && env -u DEB_BUILD_OPTIONS DH_QUIET=1 dpkg-architecture -a arm64 -c \
     dh_auto_configure --buildsystem=cmake --builddirectory="$construction" -- \
       -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVEL_WERROR="$(option_werror)" \
       -DTARVEL_VALGRIND=OFF -DTARVEL_BENCH=OFF) >/dev/null
  cmake --build "$racine/$construction" -j "$(nproc)"
  # Suites that ran the machine's own build would prove nothing of arm64;
  # the check refuses the machine's own programs too.
  est_arm64 "$racine/$construction/tarvel" ||
    { echo "suites-arm64: $construction/tarvel n'est pas un programme arm64" >&2; return 1; }
  ! est_arm64 "$(command -v cmake)" ||
    { echo "suites-arm64: est_arm64 prend cmake (amd64) pour un programme arm64" >&2; return 1; }
}

# dans_le_systeme [--autre-version]: what runs in the system, on the clone
# at $clone_vu; --autre-version for a release after the first.
dans_le_systeme() {
  source "$racine/.ci/etapes.sh"
  local exclues=$suites_hors_emulation
  [[ ${1:-} != --autre-version ]] || exclues+="|$suites_sans_release"
  temporaire_des_essais
  construire_arm64
  (cd "$racine/$construction" && TMPDIR="$temporaire" ctest --output-on-failure -E "^($exclues)\$")
  bash "$racine/scripts/accessibilite.sh" "$racine/$construction/tarvel"
}

if [[ ${1:-} == --dans-le-systeme ]]; then
  dans_le_systeme "${@:2}"
  exit
fi

declare -a releases
liste_du_verrou releases releases paquet
choisies=("$@")
[[ $# -gt 0 ]] || mapfile -t choisies < <(printf '%s\n' "${releases[@]}" | sort -rn)
for version in "${choisies[@]}"; do
  [[ " ${releases[*]} " == *" $version "* ]] ||
    { echo "usage: $0 [$(IFS='|'; echo "${releases[*]}")...]" >&2; exit 2; }
done
emuler_arm64 "$sortie/qemu" "${paquets_suites_arm64[@]}"

# suites_pour VERSION [--autre-version]: in a subshell of its own, so that
# the system's lock, held from systeme_en_cache on, is let go once its
# suites end. The machine's cached systems and their locks are the
# system's too: the other releases' servers are started there, as on the
# machine.
suites_pour() {
  local version=$1 clone=$sortie/debian-$1/tarvel debut=$SECONDS verrous
  verrous=$(realpath -e /var/lock)
  rm -rf -- "$clone"
  cloner_le_clone "$clone" -q --no-hardlinks
  systeme_en_cache "$version" "${paquets_suites_arm64[@]}"
  dans_systeme "$systeme" --lier "$clone" "$clone_vu" \
    --lier /var/cache/tarvel/systemes /var/cache/tarvel/systemes --lier "$verrous" /run/lock \
    bash "$clone_vu/scripts/suites-arm64.sh" --dans-le-systeme "${@:2}"
  echo "suites-arm64: Debian $version en $(duree $((SECONDS - debut))) ($(nproc) processeurs)"
}

(suites_pour "${choisies[0]}")
for version in "${choisies[@]:1}"; do
  (suites_pour "$version" --autre-version)
done
