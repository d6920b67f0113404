# shellcheck shell=bash
# What the steps of the Windows pipeline share: the cache, the target, and the
# cached parts' names. Sourced, not run: it only defines. A step enters the
# pipeline's Debian system (entrer_dans_systeme_windows "$@") and reads the
# lock (charger_options) itself, first.
# Its constants and the parts' prefixes are read by the steps and the recipes.
# shellcheck disable=SC2034 # read by the scripts that source it
source "$(dirname "${BASH_SOURCE[0]}")/../commun.sh"
source "$racine/scripts/windows/options.sh"
source "$racine/scripts/windows/signature.sh"
source "$racine/scripts/windows/recettes.sh"
# shellcheck source=/dev/null # each part's recipe
for partie in "${parties_windows[@]}"; do source "$racine/scripts/windows/recettes/$partie.sh"; done

cache=$cache_windows

# Every step runs in a Debian 13 system made from the registry and kept in a
# cache (scripts/systemes.sh), whatever the machine: its MinGW-w64, Qt host
# tools, Wine and wixl are the same on every machine, and so are the
# packages' bytes; the suites' throwaway servers come from its packages too.
# The cache is seen there at one fixed path, so that no library names the
# folder or the user it was built by, and the linker meets the import
# libraries in one order (GNU ld sorts them by path).
cache_dans_systeme=/var/cache/tarvel-windows
# Its packages: paquets_systeme_windows (scripts/paquets.sh).
# entrer_dans_systeme_windows ARGUMENT...: the calling step run again, with
# its arguments, as root and inside that system, where it goes on; the call
# returns only there.
entrer_dans_systeme_windows() {
  [[ -z ${TARVEL_SYSTEME_WINDOWS:-} ]] || return 0
  if [[ $(id -u) -ne 0 ]]; then
    exec sudo --preserve-env="CI,SOURCE_DATE_EPOCH,TZ,LANG,LC_ALL,TARVEL_VERROU,$(IFS=,; echo "${variables_authenticode[*]}")" \
      TARVEL_CACHE_WINDOWS="$cache" -- "$0" "$@"
  fi
  source "$racine/scripts/systemes.sh"
  local systeme variable variables=(--env TARVEL_SYSTEME_WINDOWS=1 --env TARVEL_CACHE_WINDOWS="$cache_dans_systeme")
  local releases_windows=()
  liste_du_verrou releases_windows releases windows || exit 1
  # The step holds the system for as long as it runs: a remake waits for it.
  systeme_en_cache "${releases_windows[0]}" "${paquets_systeme_windows[@]}" || exit 1
  mkdir -p "$cache"
  preparer_authenticode || exit 1
  # What a caller varies to show that the packages do not depend on it
  # (scripts/reproductible.sh): the time zone, the locale and the home. The
  # umask, the processors and the host name pass through by themselves.
  for variable in SOURCE_DATE_EPOCH TZ LANG LC_ALL HOME; do
    [[ -n ${!variable:-} ]] && variables+=(--env "$variable=${!variable}")
  done
  dans_systeme "$systeme" --lier "$racine" "$racine" --lier "$cache" "$cache_dans_systeme" "${liaisons_authenticode[@]}" \
    "${variables[@]}" \
    bash "$(realpath "$0")" "$@"
  exit
}
# The compiler's runtime DLLs (dll-runtime-mingw.txt, which says what each is).
mapfile -t dll_runtime_mingw < <(grep -Ev '^(#|[[:space:]]*$)' "$racine/scripts/windows/dll-runtime-mingw.txt")
sortie=$racine/build-windows
construction=$sortie/construction
chaine=$racine/cmake/mingw-w64-x86_64.cmake

etape() { printf '\n--- windows: %s (%s)\n' "$*" "$(date +%T)"; }

# A source package as its .dsc is named, "name_version" without the epoch,
# at the version that the lock pins and scripts/windows/sources.sh fetched.
dsc() { local version=${version_de_source[$1]}; echo "${1}_${version#*:}"; }
version_debian() { echo "${version_de_source[$1]}"; }
# What a part is built from: that source package, then the build's own
# patches, which a part built without any does not name.
source_construite() { dsc "$1"; texte_correctifs_propres "$1"; }

# Earlier builds of the same part, under other keys, only take room.
retirer_autres() {
  local autre
  for autre in "${1%-*}"-*; do
    [[ $autre != "$1" ]] && rm -rf -- "$autre"
  done
  return 0
}

# The cached parts' prefixes in the cache, which prefixes_bibliotheques sets.
openssl='' libintl='' libpq='' qt=''

# Each cached part is named by a key, the digest of its whole recipe: its
# paragraph of the lock (version, release, Debian's patches left out), what
# its recipe and scripts/windows/recettes.sh define (as bash prints them:
# comments aside), the build's own patches to its sources, the tree's files
# that its recipe names as read, the tools' versions, and the keys of the
# parts it is built against. A change to any of these rebuilds that part
# and the parts built against it, and nothing else does.
prefixes_bibliotheques() {
  local partie cle
  outils_windows=$(versions_outils) || { echo "windows: les versions des outils ne se lisent pas" >&2; exit 1; }
  for partie in "${parties_windows[@]}"; do
    cle=$(cle_de_partie "$partie") || exit 1
    printf -v "$partie" '%s' "$cache/$partie-$cle"
  done
}
# The tools that build the packages, as their SBOM names them.
versions_outils() { /usr/bin/python3 "$racine/scripts/sbom/sbom.py" outils windows; }

# cle_de_partie PARTIE: its key, from its recipe as above, once the parts it
# is built against have theirs (parties_windows' order).
cle_de_partie() {
  [[ -n ${verrou_de_partie[$1]:-} ]] || { echo "windows: le verrou ne décrit pas la partie $1" >&2; return 1; }
  local fichier=$racine/scripts/windows/recettes/$1.sh texte fichier_lu dependance
  texte=$(definitions_de_recette "$1") || return 1
  local recette=("${verrou_de_partie[$1]}" "$(definitions "$racine/scripts/windows/recettes.sh")" "$texte"
                 "$(texte_correctifs_propres "${source_de_partie[$1]}")")
  local -n fichiers_lus="fichiers_lus_$1" dependances="dependances_$1"
  for fichier_lu in "${fichiers_lus[@]}"; do
    recette+=("$(cat "$racine/$fichier_lu")") || { echo "windows: $fichier ne se lit pas : $fichier_lu" >&2; return 1; }
  done
  for dependance in "${dependances[@]}"; do
    [[ -n ${!dependance} ]] || { echo "windows: $1 est construite avant $dependance, qu'elle lit" >&2; return 1; }
    recette+=("$dependance ${!dependance##*/}")
  done
  dependances_lues "$1" "$texte" || return 1
  empreinte "${recette[@]}" "$outils_windows"
}

# definitions_de_recette PARTIE: what its recipe defines, as definitions
# prints it, once every name is seen to end in _PARTIE (a name of its own
# would be read by other scripts unseen, or clash with another recipe's)
# and every field of a recipe (scripts/windows/recettes.sh) is there: a
# recipe without its notice would otherwise fail only once built.
definitions_de_recette() {
  local fichier=$racine/scripts/windows/recettes/$1.sh noms etrangers manquants
  noms=$(definitions "$fichier" noms) || return 1
  etrangers=$(grep -v "_$1\$" <<<"$noms") && {
    echo "windows: ${fichier#"$racine"/} définit des noms sans le suffixe _$1 : $(paste -sd ' ' <<<"$etrangers")" >&2
    return 1
  }
  manquants=$(printf "%s_$1\n" "${champs_de_recette[@]}" | LC_ALL=C comm -23 - <(LC_ALL=C sort <<<"$noms")) || return 1
  [[ -z $manquants ]] || {
    echo "windows: ${fichier#"$racine"/} ne définit pas $(paste -sd ' ' <<<"$manquants")" >&2
    return 1
  }
  definitions "$fichier"
}
# What every recipe defines, in the order of their names.
champs_de_recette=(construire dependances fichiers_lus installes licence licences notice notices titre)

# dependances_lues PARTIE TEXTE: every other part whose prefix the recipe's
# TEXTE reads must be among its dependances_PARTIE, or that part's rebuild
# would leave this one built against the old one.
dependances_lues() {
  local autre
  local -n dependances="dependances_$1"
  for autre in "${parties_windows[@]}"; do
    [[ $autre != "$1" && " ${dependances[*]} " != *" $autre "* ]] || continue
    if grep -qE "\\\$\{?$autre\b" <<<"$2"; then
      echo "windows: la recette de $1 lit le préfixe de $autre sans le nommer dans dependances_$1" >&2
      return 1
    fi
  done
}

# definitions FICHIER [noms]: what FICHIER defines, sourced alone by a bash
# of its own: each function and variable as bash prints it, in the order of
# their names, so that neither comments nor order count; or their names
# alone.
definitions() {
  # shellcheck disable=SC2016 # the inner bash's own script
  env -i /bin/bash --noprofile --norc -c '
    __avant=$( { compgen -A function; compgen -v; } | LC_ALL=C sort)
    source "$1" || exit 1
    for __nom in $(LC_ALL=C comm -13 <(echo "$__avant") <({ compgen -A function; compgen -v; } | LC_ALL=C sort)); do
      if [[ $__nom == __* ]]; then continue
      elif [[ $2 == noms ]]; then echo "$__nom"
      elif declare -F "$__nom" >/dev/null; then declare -f "$__nom"
      else declare -p "$__nom"
      fi
    done' definitions "$1" "${2:-textes}"
}

ecran_virtuel() { bash "$racine/scripts/jetables/xvfb-suite.sh" --ecran 1280x1024x24 "$@"; }

# Wine as the steps under it need it: a prefix of the pipeline's own, cached,
# with Windows' fonts; the libraries' DLLs on WINEPATH for the suites, which
# are not packaged; Qt's test output where a terminal would show it.
preparer_prefixe() {
  wineboot -i >/dev/null 2>&1
  # Without a window manager, Wine waits two seconds for each managed window.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  # Windows' look: Wine's own Tahoma and Marlett (the title bar's buttons),
  # which a fresh prefix does not see, and Courier New, which Wine lacks,
  # drawn by its metric twin Liberation Mono; without them Qt falls back to a
  # serif face.
  cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
  wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Courier New' /d 'Liberation Mono' /f >/dev/null 2>&1
  wineserver -w
}
preparer_wine() {
  # Wine's menu builder would copy the prefix's shortcuts (the installer's
  # among them) into the build machine's own menus.
  export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
  local prefixe
  prefixe=$cache/wine-$(empreinte "$(wine --version)" "$(declare -f preparer_prefixe)" \
                          "$(dpkg-query -W -f='${Version}\n' fonts-wine fonts-liberation2)")
  if [[ ! -d $prefixe ]]; then
    rm -rf "$prefixe.partiel"
    WINEPREFIX=$prefixe.partiel preparer_prefixe
    mv "$prefixe.partiel" "$prefixe"
    retirer_autres "$prefixe"
  fi
  export WINEPREFIX=$prefixe
  # Wine drops the QT_* variables and maps WINEQT_* to them; Qt Test writes to
  # the debugger's channel unless told that stderr is a terminal's.
  export WINEQT_QPA_PLATFORM=offscreen WINEQT_FORCE_STDERR_LOGGING=1
  prefixes_bibliotheques
  local dossiers=("$qt/bin" "$libpq/bin") dll dossier
  for dll in "${dll_runtime_mingw[@]}"; do
    dossier=$(dirname "$("$cible-g++-posix" -print-file-name="$dll")")
    [[ " ${dossiers[*]} " == *" $dossier "* ]] || dossiers+=("$dossier")
  done
  WINEPATH=$(for dossier in "${dossiers[@]}"; do winepath -w "$dossier"; done 2>/dev/null | paste -sd ';')
  export WINEPATH
  # Wine's desktop keeps the display of the server's first window: each run
  # starts a server of its own on its own virtual display, and ends it.
  wineserver -k 2>/dev/null || true
  a_la_sortie arreter_wine
}
arreter_wine() { wineserver -k 2>/dev/null || true; }

# prefixe_d_essai: a trial's own copy of the Wine prefix, in a work folder
# ($travail, dossier_de_travail) removed when the trial exits, so that what
# the trial installs or plants never reaches the cached prefix.
prefixe_d_essai() {
  dossier_de_travail
  a_la_sortie arreter_wine
  # Copied once Wine has written it out whole.
  wineserver -w
  cp -a "$WINEPREFIX" "$travail/prefixe"
  export WINEPREFIX=$travail/prefixe
}

# presser_tester FENETRE: "Tester" pressed from the keyboard, as a user
# may: the log has the focus first, and "Tester" is six tabs on.
presser_tester() {
  xdotool windowfocus --sync "$1"
  sleep 1
  xdotool key --delay 150 Tab Tab Tab Tab Tab Tab space
}

# The unpacked zip's folder, where the suites find the program.
paquet_deballe() { ls -d "$construction"/archive/tarvel-*-win64; }
