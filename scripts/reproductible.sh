#!/usr/bin/env bash
# Anyone can check a release: the same commit gives the same bytes.
#
# The Debian packages: reprotest, Debian's own tool, builds the source package
# that scripts/paquet.sh made (build-paquet/*.dsc) twice, a control build and
# one that varies all it knows how to vary: the build folder, the order in
# which folders list their files (disorderfs), the umask, the time zone, the
# locale (fr_FR.UTF-8), the clock (faketime, 398 days on), the user
# (nobody), the home (one that does not exist), the host and domain names,
# the number of processors, the kernel's name and version (setarch), address
# space layout randomization, PATH and the environment; the two must give the
# same tarvel and tarvel-dbgsym packages, and these must be the very bytes
# that scripts/paquet.sh built (listed in build-paquet/SHA256SUMS). One
# variation is narrower than a by-hand rebuild's: reprotest's build folders
# lie under TMPDIR, whose path may hold no blank (its virtual server's
# protocol splits its replies on blanks), so the path has an accent alone;
# the release check rebuilds each release in a folder whose path holds both
# (scripts/publication/essai.sh).
#
# The Windows zip and installer are built a second time from a second clone
# of HEAD and compared byte for byte with those that scripts/windows.sh built
# (build-windows/SHA256SUMS), under another folder (its path holds a blank
# and an accent), file order (disorderfs), umask, time zone, locale, home,
# host name and number of processors (one). On a difference, diffoscope says
# where, and the script fails.
#
#   scripts/reproductible.sh
#   scripts/reproductible.sh --debian-seulement   the Debian packages alone,
#                                                 where no Windows build is
#                                                 made (build-paquet/ only)
#
# The Debian builds take every time stamp from the source package's
# changelog (the release's entry, dated SOURCE_DATE_EPOCH by
# scripts/paquet.sh), as dpkg-buildpackage does; they skip the suites
# (DEB_BUILD_OPTIONS=nocheck), which the package's build never runs; a
# SOURCE_DATE_EPOCH of the caller's is left out, or it would outweigh the
# changelog's. The
# Windows builds take it from SOURCE_DATE_EPOCH, the last commit's unless
# the caller set it. The Windows libraries come from the cache for both:
# the second build is the program's layer alone, a few minutes.
#
# Windows packages signed with Authenticode (scripts/windows/publier.sh, which
# leaves the detached signatures in build-windows/authenticode/) are built
# again without the key: the second build attaches those detached signatures,
# as anyone who rebuilds a release can, and must then give the signed bytes
# themselves. Stripping the signatures instead would compare less than what
# users download, and would not give back the unsigned bytes either: osslsigncode
# remove-signature leaves the PE checksum of the signed file.
set -euo pipefail
source "$(dirname "$0")/systemes.sh"

case ${1:-} in
  "") windows=1 ;;
  --debian-seulement) windows= ;;
  *) echo "reproductible: option inconnue : $1 (seule --debian-seulement existe)" >&2; exit 2 ;;
esac

installer_paquets "${paquets_reproductible[@]}"
unset TARVEL_AUTHENTICODE_PKCS12 TARVEL_AUTHENTICODE_MOT_DE_PASSE TARVEL_AUTHENTICODE_AC TARVEL_AUTHENTICODE_DETACHEES

# The packages built first, as their SHA256SUMS name them.
premiers=("$racine/build-paquet")
manque="lancez d'abord scripts/paquet.sh"
if [[ -n $windows ]]; then
  premiers+=("$racine/build-windows")
  manque+=" et scripts/windows.sh"
fi
for dossier in "${premiers[@]}"; do
  [[ -f $dossier/SHA256SUMS ]] ||
    { echo "reproductible: $dossier/SHA256SUMS manque : $manque" >&2; exit 1; }
  (cd "$dossier" && sha256sum --quiet -c SHA256SUMS) ||
    { echo "reproductible: les paquets de $dossier ne sont plus ceux que SHA256SUMS nomme" >&2; exit 1; }
done

# comparer PREMIER SECOND: the same bytes, or diffoscope's account of where
# they differ and a failure.
comparer() {
  if cmp -s "$1" "$2"; then
    echo "reproductible: ${1#"$racine"/} identique, octet pour octet ($(sha256sum <"$1" | cut -c1-16)…)"
  else
    echo "reproductible: ${1#"$racine"/} diffère d'une construction à l'autre :" >&2
    diffoscope --text - --text-color never --max-text-report-size 200000 "$1" "$2" >&2 || true
    return 1
  fi
}

# The Debian packages, by reprotest in a folder of its own. reprotest runs
# sudo with "-h localhost" (a host named to run on), which Debian 12's sudo
# takes only with a listing of privileges and otherwise refuses: a sudo
# before it in PATH leaves that out. The build as nobody mounts disorderfs as
# nobody, which needs /dev/fuse open to every user, as Debian's udev makes
# it; a sandbox may keep it root's: reprotest runs in a mount namespace of
# its own, where a node of the same device with Debian's mode lies over it.
essai=
# shellcheck disable=SC2317 # run by a_la_sortie
retirer_essai() { [[ -z $essai ]] || rm -rf -- "$essai"; }
reprotest_debian() {
  local dsc=("$racine"/build-paquet/*.dsc) resultats code=0 paquet
  [[ ${#dsc[@]} -eq 1 && -f ${dsc[0]} ]] ||
    { echo "reproductible: build-paquet/ doit tenir un paquet source (.dsc), il en tient ${#dsc[@]}" >&2; return 1; }
  essai=$(mktemp -d "${TMPDIR:-/tmp}/tarvel-reprotest-é.XXXXXX")
  a_la_sortie retirer_essai
  # Its builds' TMPDIR too, where the build as nobody writes.
  chmod 1777 "$essai"
  mkdir -m 755 "$essai/bin"
  # shellcheck disable=SC2016 # written for the sudo wrapper
  printf '%s\n' '#!/bin/sh' 'if [ "$1" = -h ] && [ "$2" = localhost ]; then shift 2; fi' 'exec /usr/bin/sudo "$@"' \
    >"$essai/bin/sudo"
  chmod 755 "$essai/bin/sudo"
  resultats=$essai/resultats
  # A cross-built package (scripts/paquet-arm64.sh) is built again as it was
  # built first, for its architecture, with the same profiles.
  local construction=-Jauto
  if [[ -n ${TARVEL_ARCHITECTURE:-} && $TARVEL_ARCHITECTURE != "$(dpkg --print-architecture)" ]]; then
    construction+=" --host-arch $TARVEL_ARCHITECTURE --build-profiles=cross,nocheck"
  fi
  echo "reproductible: reprotest sur ${dsc[0]##*/}"
  # shellcheck disable=SC2016 # expanded by the namespace's shell
  espace_de_montage bash -c 'set -e
      mknod -m 666 "$1/fuse" c 10 229 && mount --bind "$1/fuse" /dev/fuse
      shift
      exec "$@"' _ "$essai" \
    env -u SOURCE_DATE_EPOCH PATH="$essai/bin:$PATH" TMPDIR="$essai" DEB_BUILD_OPTIONS=nocheck \
    reprotest --verbosity 1 --store-dir "$resultats" \
      --variations=+all --vary=user_group.available+=nobody:nogroup --vary=domain_host.use_sudo=1 \
      --vary=time.faketimes+=+398days --vary=locales.locale=fr_FR.UTF-8 \
      --append-build-command="$construction" "${dsc[0]}" -- null >"$essai/reprotest.log" 2>&1 || code=$?
  if [[ $code -ne 0 ]]; then
    grep -v '^ ' "$essai/reprotest.log" | tail -n 40 >&2
    cat "$resultats"/*.diffoscope.out >&2 2>/dev/null || true
    echo "reproductible: reprotest échoue (code $code) : ${dsc[0]##*/} ne redonne pas les mêmes paquets" >&2
    return 1
  fi
  grep -E '^(INFO:reprotest:build "|INFO:reprotest.build:|Reproduction successful)' "$essai/reprotest.log" || true
  # reprotest's control build and scripts/paquet.sh's gave the same bytes,
  # the program's package above all, which SHA256SUMS names.
  while read -r _ paquet; do
    [[ -f $resultats/control/source-root/$paquet ]] ||
      { echo "reproductible: reprotest n'a pas construit $paquet" >&2; code=1; }
  done <"$racine/build-paquet/SHA256SUMS"
  for paquet in "$resultats"/control/source-root/*.deb; do
    comparer "$racine/build-paquet/${paquet##*/}" "$paquet" || code=1
  done
  return "$code"
}

# fusermount, which unmounts disorderfs, reads /etc/mtab, which a minimal
# system lacks: the link that reprotest's own set-up of a chroot makes.
[[ -e /etc/mtab ]] || ln -s ../proc/self/mounts /etc/mtab
# The varied builds' locale, which a minimal system lacks.
if ! locale -a | grep -qx 'fr_FR.utf8'; then
  en_root localedef -i fr_FR -f UTF-8 fr_FR.UTF-8
fi

echec=0
debut=$SECONDS
reprotest_debian || echec=1
echo "reproductible: paquets Debian en $(duree $((SECONDS - debut)))"
[[ -n $windows ]] || exit "$echec"

# The Windows half: what the first build used must be HEAD's, or the
# comparison proves nothing. The clone may be another user's, read by root
# (git_du_clone).
changements=$(git_du_clone status --porcelain --untracked-files=no)
if [[ -n $changements ]]; then
  echo "reproductible: l'arbre a des modifications non enregistrées ; les paquets ne sont pas ceux de HEAD" >&2
  exit 1
fi

fixer_epoque
# A path with a blank and an accent: the package may not depend on where
# it is built, least of all on a path that some tools leave alone.
autre=$(mktemp -d "${TMPDIR:-/tmp}/tarvel deuxième clone.XXXXXX")
# shellcheck disable=SC2317 # run by a_la_sortie
retirer_autre() { umount "$autre/melange" 2>/dev/null || true; rm -rf "$autre"; }
a_la_sortie retirer_autre
cloner_le_clone "$autre/tarvel" -q --no-checkout
tete=$(git_du_clone rev-parse HEAD)
git -C "$autre/tarvel" checkout -q --detach "$tete"
# The clone seen through disorderfs: each folder lists its files in another
# order at each reading, as another file system might.
mkdir "$autre/melange"
disorderfs --quiet --multi-user=yes --shuffle-dirents=yes "$autre/tarvel" "$autre/melange"

# The first build ran under the caller's umask, time zone and locale; this
# one under others, none of which may show in a package.
masque=077
[[ $(umask) == 0077 ]] && masque=022
fuseau=Pacific/Chatham
[[ ${TZ:-} == "$fuseau" ]] && fuseau=America/St_Johns
langue=fr_FR.UTF-8
[[ ${LC_ALL:-${LANG:-}} == "$langue" ]] && langue=C.UTF-8
# One processor: the first this run may use, which need not be processor 0
# (a container's or a cgroup's set may leave it out).
processeur=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*\([0-9]*\).*/\1/p' /proc/self/status)
# deuxieme COMMANDE...: COMMANDE in the second clone, under every variation.
deuxieme() {
  (umask "$masque" && cd "$autre/melange" \
    && TZ=$fuseau LC_ALL=$langue HOME=/nonexistent/deuxieme \
       unshare --uts bash -c 'hostname tarvel-deuxieme && exec taskset -c "$1" "${@:2}"' _ "$processeur" "$@")
}
debut=$SECONDS
echo "reproductible: deuxième construction Windows dans $autre/melange (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH," \
     "umask $masque, TZ=$fuseau, LC_ALL=$langue, HOME=/nonexistent/deuxieme, hôte tarvel-deuxieme," \
     "un processeur, fichiers dans le désordre)"
# Not under a shifted clock: the installer then differed, the zip did not;
# wixl's use of the clock was not read further. The libraries' cache is the
# caller's, named from a home that the second build does not have.
detachees=$racine/build-windows/authenticode
if [[ -d $detachees ]]; then
  echo "reproductible: paquets Windows signés : la deuxième construction y rattache leurs signatures détachées"
  export TARVEL_AUTHENTICODE_DETACHEES=$detachees
fi
TARVEL_CACHE_WINDOWS=$cache_windows \
  deuxieme bash scripts/windows/programme.sh --paquets-seulement >"$autre/windows.log" 2>&1 ||
  { tail -n 40 "$autre/windows.log" >&2; exit 1; }
echo "reproductible: deuxième construction Windows en $(duree $((SECONDS - debut)))"

while read -r _ fichier; do
  comparer "$racine/build-windows/$fichier" "$autre/tarvel/build-windows/$fichier" || echec=1
done <"$racine/build-windows/SHA256SUMS"
exit "$echec"
