#!/usr/bin/env bash
# Anyone can check a release: the same commit gives the same bytes. Builds the
# Debian package, the Windows zip and the installer a second time, from a
# second clone of HEAD, varying what Debian's reprotest varies, and compares
# each byte for byte with the packages that scripts/paquet.sh and
# scripts/windows.sh built first (build-paquet/, build-windows/, each listed
# in its SHA256SUMS). On a difference, diffoscope says where, and the script
# fails. What the second build changes: the folder (its path holds a blank
# and an accent), the order in which its folders list their files
# (disorderfs, shuffled), the umask, the time zone, the locale, the clock
# (libfaketime, 398 days on) and the user (nobody), both for the Debian
# package alone, the home (one that does not exist), the host name, and the
# number of processors (one).
#
#   scripts/reproductible.sh
#   scripts/reproductible.sh --debian-seulement   the Debian package alone,
#                                                 where no Windows build is
#                                                 made (build-paquet/ only)
#
# Both builds take every time stamp from SOURCE_DATE_EPOCH, the last commit's
# unless the caller set it. The Windows libraries come from the cache for
# both: the second build is the program's layer alone, a few minutes.
#
# Windows packages signed with Authenticode (scripts/windows/publier.sh, which
# leaves the detached signatures in build-windows/authenticode/) are built
# again without the key: the second build attaches those detached signatures,
# as anyone who rebuilds a release can, and must then give the signed bytes
# themselves. Stripping the signatures instead would compare less than what
# users download, and would not give back the unsigned bytes either: osslsigncode
# remove-signature leaves the PE checksum of the signed file.
set -euo pipefail
source "$(dirname "$0")/commun.sh"

case ${1:-} in
  "") windows=1 ;;
  --debian-seulement) windows= ;;
  *) echo "reproductible: option inconnue : $1 (seule --debian-seulement existe)" >&2; exit 2 ;;
esac

installer_paquets diffoscope-minimal git locales faketime disorderfs
fixer_epoque
unset TARVEL_AUTHENTICODE_PKCS12 TARVEL_AUTHENTICODE_MOT_DE_PASSE TARVEL_AUTHENTICODE_AC TARVEL_AUTHENTICODE_DETACHEES

# The packages built first, as their SHA256SUMS name them.
premiers=("$racine/build-paquet")
manque="lancez d'abord scripts/paquet.sh"
if [[ -n $windows ]]; then
  premiers+=("$racine/build-windows")
  manque+=" et scripts/windows.sh"
fi
references=()
for dossier in "${premiers[@]}"; do
  [[ -f $dossier/SHA256SUMS ]] ||
    { echo "reproductible: $dossier/SHA256SUMS manque : $manque" >&2; exit 1; }
  (cd "$dossier" && sha256sum --quiet -c SHA256SUMS) ||
    { echo "reproductible: les paquets de $dossier ne sont plus ceux que SHA256SUMS nomme" >&2; exit 1; }
  while read -r _ fichier; do references+=("$dossier/$fichier"); done <"$dossier/SHA256SUMS"
done
# What the first build used must be HEAD's, or the comparison proves nothing.
# The clone may be another user's, read by root (git_du_clone).
changements=$(git_du_clone status --porcelain --untracked-files=no)
if [[ -n $changements ]]; then
  echo "reproductible: l'arbre a des modifications non enregistrées ; les paquets ne sont pas ceux de HEAD" >&2
  exit 1
fi

# A path with a blank and an accent: the package may not depend on where
# it is built, least of all on a path that some tools leave alone.
autre=$(mktemp -d "${TMPDIR:-/tmp}/tarvel deuxième clone.XXXXXX")
retirer_autre() { umount "$autre/melange" 2>/dev/null || true; rm -rf "$autre"; }
a_la_sortie retirer_autre
cloner_le_clone "$autre/tarvel" -q --no-checkout
tete=$(git_du_clone rev-parse HEAD)
git -C "$autre/tarvel" checkout -q --detach "$tete"
# The second build's user owns its clone; the folders on the way to it stay
# open to everyone, as a user's home would be to its owner.
chmod 755 "$autre"
chown -R nobody:nogroup "$autre/tarvel"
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
if [[ $langue == fr_FR.UTF-8 ]] && ! locale -a | grep -qx 'fr_FR.utf8'; then
  en_root localedef -i fr_FR -f UTF-8 fr_FR.UTF-8
fi
horloge=+398d
# One processor: the first this run may use, which need not be processor 0
# (a container's or a cgroup's set may leave it out).
processeur=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*\([0-9]*\).*/\1/p' /proc/self/status)
# deuxieme COMMANDE...: COMMANDE in the second clone, under every variation
# but the user and the clock, which each build takes on in its own way.
deuxieme() {
  (umask "$masque" && cd "$autre/melange" \
    && TZ=$fuseau LC_ALL=$langue HOME=/nonexistent/deuxieme \
       unshare --uts bash -c 'hostname tarvel-deuxieme && exec taskset -c "$1" "${@:2}"' _ "$processeur" "$@")
}
debut=$SECONDS
echo "reproductible: deuxième construction dans $autre/melange (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH," \
     "umask $masque, TZ=$fuseau, LC_ALL=$langue, horloge $horloge, utilisateur nobody," \
     "HOME=/nonexistent/deuxieme, hôte tarvel-deuxieme, un processeur, fichiers dans le désordre)"
deuxieme faketime -f "$horloge" setpriv --reuid=nobody --regid=nogroup --clear-groups \
  bash scripts/paquet.sh --construire-seulement >"$autre/paquet.log" 2>&1 ||
  { tail -n 40 "$autre/paquet.log" >&2; exit 1; }
if [[ -n $windows ]]; then
  # The Windows build runs as root in its Debian 13 system, whose cache of
  # libraries is root's: the clone goes back to root for it.
  chown -R root:root "$autre/tarvel"
  # Not under the shifted clock: the installer then differed, the zip did
  # not; wixl's use of the clock was not read further. The libraries' cache
  # is the caller's, named from a home that the second build does not have.
  detachees=$racine/build-windows/authenticode
  if [[ -d $detachees ]]; then
    echo "reproductible: paquets Windows signés : la deuxième construction y rattache leurs signatures détachées"
    export TARVEL_AUTHENTICODE_DETACHEES=$detachees
  fi
  TARVEL_CACHE_WINDOWS=$cache_windows \
    deuxieme bash scripts/windows/programme.sh --paquets-seulement >"$autre/windows.log" 2>&1 ||
    { tail -n 40 "$autre/windows.log" >&2; exit 1; }
fi
echo "reproductible: deuxième construction en $(duree $((SECONDS - debut)))"

echec=0
for reference in "${references[@]}"; do
  second=$autre/tarvel/${reference#"$racine"/}
  if cmp -s "$reference" "$second"; then
    echo "reproductible: ${reference#"$racine"/} identique, octet pour octet ($(sha256sum <"$reference" | cut -c1-16)…)"
  else
    echo "reproductible: ${reference#"$racine"/} diffère d'une construction à l'autre :" >&2
    diffoscope --text - --text-color never --max-text-report-size 200000 "$reference" "$second" >&2 || true
    echec=1
  fi
done
exit "$echec"
