#!/usr/bin/env bash
# The Windows build, cross-compiled on Debian and tested under Wine:
#   1. Qt (qtbase only), OpenSSL and libpq for x86_64-w64-mingw32, from
#      Debian's own source packages, built once per machine into a cache
#      outside the clone;
#   2. the program and its suites, with cmake/mingw-w64-x86_64.cmake;
#   3. the suites under Wine, the connection suites against a throwaway
#      PostgreSQL on 127.0.0.1;
#   4. build-windows/tarvel-VERSION-win64.zip, then the real program from
#      that zip alone, under Wine on a virtual X display;
#   5. build-windows/tarvel-VERSION-win64.msi, the installer of the same
#      files, installed, upgraded, repaired and removed under Wine.
#
#   scripts/windows.sh [ctest options...]
#   scripts/windows.sh --bench [PAIRES]   start-up against a bare window instead
#                                          of the suites (bench/demarrage_wine.sh)
#   scripts/windows.sh --capture          docs/capture-windows.png instead of
#                                          the suites (scripts/capture-windows.sh)
# TARVEL_CACHE_WINDOWS names the cache (default ~/.cache/tarvel-windows).
set -euo pipefail
source "$(dirname "$0")/commun.sh"

cache=${TARVEL_CACHE_WINDOWS:-${XDG_CACHE_HOME:-$HOME/.cache}/tarvel-windows}
sortie=$racine/build-windows
cible=x86_64-w64-mingw32
chaine=$racine/cmake/mingw-w64-x86_64.cmake

installer_paquets build-essential cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools \
  g++-mingw-w64-x86-64-posix wine wine64 xvfb xauth zip unzip xz-utils bzip2 postgresql-15 libpq-dev openssl \
  fonts-wine fonts-liberation2

etape() { printf '\n--- windows: %s (%s)\n' "$*" "$(date +%T)"; }

# Every switch of the Qt build: each feature the program and its suites do not
# use is off, to shorten a build that takes the better part of an hour.
options_qt=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF
  -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF
  # -DFEATURE_opengl=OFF alone keeps dynamic OpenGL, which then fails to build.
  -DFEATURE_opengl=OFF -DINPUT_opengl=no
  # Without Direct2D, qwindows.dll links only without DirectWrite 3.
  -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF
  # Debian's tarball lacks the wintab headers.
  -DFEATURE_tabletevent=OFF
  -DFEATURE_gif=OFF -DFEATURE_jpeg=OFF -DFEATURE_ico=OFF
  # Qt's network stack serves only the suites' peers, which speak plain TCP.
  -DFEATURE_ssl=OFF -DFEATURE_schannel=OFF
  -DFEATURE_calendarwidget=OFF -DFEATURE_colordialog=OFF -DFEATURE_fontdialog=OFF
  -DFEATURE_fontcombobox=OFF -DFEATURE_wizard=OFF -DFEATURE_mdiarea=OFF
  -DFEATURE_dial=OFF -DFEATURE_lcdnumber=OFF -DFEATURE_splashscreen=OFF
  -DFEATURE_keysequenceedit=OFF -DFEATURE_undoview=OFF -DFEATURE_filedialog=OFF
)
# OpenSSL for libpq alone: its two libraries, nothing that loads code at run
# time (engines, providers as modules, the legacy algorithms).
options_openssl=(mingw64 shared no-tests no-engine no-module no-legacy -O2)
# libpq has OpenSSL read its configuration file at start, from the folder
# built in: it must be one that only an administrator can write (OpenSSL's
# own Windows defaults), never the build machine's prefix, which any user
# could create on a Windows drive. Configure takes a "C:/" folder for a
# relative one: they are given to make instead.
dossiers_openssl=("OPENSSLDIR=C:/Program Files/Common Files/SSL"
                  "ENGINESDIR=C:/Program Files/OpenSSL/lib/engines-3"
                  "MODULESDIR=C:/Program Files/OpenSSL/lib/ossl-modules")
options_libpq=(--without-readline --without-zlib --without-icu --with-ssl=openssl)
sources_debian=(qt6-base postgresql-15 openssl)

# A short digest of everything that, changed, must rebuild a cached part.
empreinte() { printf '%s\n' "$@" | sha256sum | cut -c1-12; }
version_compilateur() { "$cible-g++-posix" --version | head -n 1; }

# Debian's source packages, through an apt list of their own, so that the
# system's sources stay as they are. apt checks them against the signed index.
telecharger_sources() {
  local dossier=$cache/sources manquants=() paquet
  for paquet in "${sources_debian[@]}"; do
    compgen -G "$dossier/${paquet}_*.orig.tar.*" >/dev/null || manquants+=("$paquet")
  done
  [[ ${#manquants[@]} -eq 0 ]] && return 0
  etape "sources de Debian : ${manquants[*]}"
  local miroir apt_dir
  miroir=$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
  [[ -n $miroir ]] || miroir=$(awk '$1 == "deb" && $3 == "bookworm" { print $2; exit }' /etc/apt/sources.list)
  [[ -n $miroir ]] || { echo "windows: aucun miroir Debian dans la configuration d'apt" >&2; exit 1; }
  apt_dir=$(mktemp -d)
  mkdir -p "$apt_dir/lists/partial" "$dossier"
  echo "deb-src $miroir bookworm main" >"$apt_dir/sources.list"
  local apt_src=(-o Dir::Etc::sourcelist="$apt_dir/sources.list" -o Dir::Etc::sourceparts=-
                 -o Dir::State::Lists="$apt_dir/lists" -o APT::Sandbox::User=root)
  apt-get "${apt_src[@]}" update -qq
  (cd "$dossier" && apt-get "${apt_src[@]}" source --download-only -qq "${manquants[@]}")
  rm -rf "$apt_dir"
}

# Earlier builds of the same part, under other keys, only take room.
retirer_autres() {
  local autre
  for autre in "${1%-*}"-*; do
    [[ $autre != "$1" ]] && rm -rf -- "$autre"
  done
  return 0
}

dsc() { basename "$(ls "$cache"/sources/"$1"_*.dsc | sort -V | tail -n 1)" .dsc; }

# Builds into a work folder and moves the result into place only when whole,
# so that an interrupted build is never taken for a cached one.
construire_qt() {
  local prefixe=$1 travail=$cache/travail/qt source
  etape "Qt pour Windows (une fois par machine : environ 30 minutes)"
  rm -rf "$travail" "$prefixe.partiel"
  mkdir -p "$travail"
  tar -xf "$cache"/sources/qt6-base_*.orig.tar.xz -C "$travail"
  source=$(ls -d "$travail"/qtbase-everywhere-src-*)
  cmake -S "$source" -B "$travail/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$chaine" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_INSTALL_PREFIX="$prefixe.partiel" "${options_qt[@]}" >"$travail/configure.log"
  cmake --build "$travail/build" --parallel "$(nproc)" >"$travail/build.log" \
    || { tail -n 40 "$travail/build.log" >&2; exit 1; }
  cmake --install "$travail/build" >/dev/null
  mv "$prefixe.partiel" "$prefixe"
  retirer_autres "$prefixe"
  rm -rf "$travail"
}

construire_openssl() {
  local prefixe=$1 travail=$cache/travail/openssl source
  etape "OpenSSL pour Windows (une fois par machine : environ 5 minutes)"
  rm -rf "$travail" "$prefixe.partiel"
  mkdir -p "$travail"
  tar -xf "$cache"/sources/openssl_*.orig.tar.gz -C "$travail"
  source=$(ls -d "$travail"/openssl-*/)
  # build_libs and install_dev: the libraries and their headers, not the
  # command-line tool nor the manuals.
  (cd "$source" \
    && ./Configure "${options_openssl[@]}" --cross-compile-prefix=$cible- CC=gcc-posix \
         --prefix="$prefixe.partiel" --libdir=lib >"$travail/configure.log" \
    && make -j "$(nproc)" build_libs "${dossiers_openssl[@]}" >"$travail/make.log" 2>&1 \
    && make install_dev "${dossiers_openssl[@]}" >/dev/null) \
    || { tail -n 40 "$travail/make.log" >&2; exit 1; }
  mv "$prefixe.partiel" "$prefixe"
  retirer_autres "$prefixe"
  rm -rf "$travail"
}

construire_libpq() {
  local prefixe=$1 travail=$cache/travail/libpq source
  etape "libpq pour Windows"
  rm -rf "$travail" "$prefixe.partiel"
  mkdir -p "$travail/build"
  tar -xf "$cache"/sources/postgresql-15_*.orig.tar.bz2 -C "$travail"
  source=$(ls -d "$travail"/postgresql-*/)
  # configure must be named by its absolute path for a build outside the tree.
  (cd "$travail/build" \
    && "${source}configure" --build=x86_64-pc-linux-gnu --host=$cible CC=$cible-gcc-posix \
         --prefix="$prefixe.partiel" "${options_libpq[@]}" \
         CPPFLAGS="-I$openssl/include" LDFLAGS="-L$openssl/lib" >configure.log 2>&1 \
    && make -C src/interfaces/libpq -j "$(nproc)" >make.log 2>&1 \
    && make -C src/interfaces/libpq install >/dev/null) \
    || { tail -n 40 "$travail"/build/{configure,make}.log >&2; exit 1; }
  # libpq-fe.h includes these two; the rest of the server's headers is not needed.
  cp "${source}src/include/postgres_ext.h" "$travail/build/src/include/pg_config_ext.h" \
     "$prefixe.partiel/include/"
  # libpq.dll's prefix carries the DLLs that it imports, as the zip does.
  cp "$openssl"/bin/libssl-3-x64.dll "$openssl"/bin/libcrypto-3-x64.dll "$prefixe.partiel/bin/"
  mv "$prefixe.partiel" "$prefixe"
  retirer_autres "$prefixe"
  rm -rf "$travail"
}

telecharger_sources
qt=$cache/qt-$(empreinte "$(dsc qt6-base)" "${options_qt[@]}" "$(version_compilateur)" \
                 "$(cat "$chaine")" "$(dpkg-query -W -f='${Version}' qt6-base-dev)")
openssl=$cache/openssl-$(empreinte "$(dsc openssl)" "${options_openssl[@]}" "${dossiers_openssl[@]}" \
                           "$(version_compilateur)")
libpq=$cache/libpq-$(empreinte "$(dsc postgresql-15)" "${options_libpq[@]}" "$(version_compilateur)" "$openssl")
[[ -d $qt ]] || construire_qt "$qt"
[[ -d $openssl ]] || construire_openssl "$openssl"
[[ -d $libpq ]] || construire_libpq "$libpq"

etape "programme et suites"
construction=$sortie/construction
werror=OFF
[[ -n ${CI:-} ]] && werror=ON
cmake -S "$racine" -B "$construction" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" -DQT_CHAINLOAD_TOOLCHAIN_FILE="$chaine" \
  -DCMAKE_BUILD_TYPE=Release -DTARVEL_WERROR=$werror -DTARVEL_BENCH=ON \
  -DPostgreSQL_INCLUDE_DIR="$libpq/include" -DPostgreSQL_LIBRARY="$libpq/lib/libpq.a" \
  -DTARVEL_LICENCES_WINDOWS="$sortie/licences" \
  -DCMAKE_CROSSCOMPILING_EMULATOR=wine >/dev/null
cmake --build "$construction" --parallel "$(nproc)"

etape "archive"
bash "$racine/scripts/notices-windows.sh" "$sortie/licences" "$cache" "$(declare -p options_qt options_openssl dossiers_openssl options_libpq)"
(cd "$construction" && cpack -G ZIP >/dev/null)
archive=$sortie/$(basename "$construction"/tarvel-*-win64.zip)
mv "$construction"/tarvel-*-win64.zip "$archive"
# The suites start the program from the unpacked archive, so that they run
# what a user gets, not what the build folder happens to hold.
rm -rf "$construction/archive" && unzip -q "$archive" -d "$construction/archive"

etape "ressources de tarvel.exe"
# The icon, the manifest (common controls 6, UTF-8 as the ANSI code page) and
# the French version block, as the zip's program carries them; a GUI program,
# so that no console opens beside it.
exe=$(ls "$construction"/archive/tarvel-*-win64/tarvel.exe)
textes=$("$cible-strings" -el "$exe")
for attendu in MAINICON 040C04E4 "Utilitaire de test d'une connexion PostgreSQL"; do
  grep -qF "$attendu" <<<"$textes" || { echo "windows: absent de tarvel.exe : $attendu" >&2; exit 1; }
done
manifeste=$("$cible-strings" "$exe")
grep -q 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' <<<"$manifeste"
grep -q '<activeCodePage [^>]*>UTF-8</activeCodePage>' <<<"$manifeste"
entete=$("$cible-objdump" -p "$exe")
grep -q 'Subsystem.*Windows GUI' <<<"$entete"

etape "préfixe Wine"
# Wine's menu builder would copy the prefix's shortcuts (the installer's
# among them) into the build machine's own menus.
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
# Windows' look: Wine's own Tahoma and Marlett (the title bar's buttons), which
# a fresh prefix does not see, and Courier New, which Wine lacks, drawn by its
# metric twin Liberation Mono; without them Qt falls back to a serif face.
preparer_prefixe() {
  wineboot -i >/dev/null 2>&1
  # Without a window manager, Wine waits two seconds for each managed window.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
  wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Courier New' /d 'Liberation Mono' /f >/dev/null 2>&1
  wineserver -w
}
prefixe=$cache/wine-$(empreinte "$(wine --version)" "$(declare -f preparer_prefixe)" \
                        "$(dpkg-query -W -f='${Version}\n' fonts-wine fonts-liberation2)")
if [[ ! -d $prefixe ]]; then
  rm -rf "$prefixe.partiel"
  WINEPREFIX=$prefixe.partiel preparer_prefixe
  mv "$prefixe.partiel" "$prefixe"
  retirer_autres "$prefixe"
fi
export WINEPREFIX=$prefixe

etape "contenu de l'archive"
paquet=$(ls -d "$construction"/archive/tarvel-*-win64)
bash "$racine/scripts/verifier-paquet-windows.sh" "$paquet" "$WINEPREFIX/drive_c/windows/system32"

etape "installeur"
installeur=${archive%.zip}.msi
bash "$racine/scripts/installeur-windows.sh" "$paquet" "$installeur"

# Wine drops the QT_* variables and maps WINEQT_* to them; Qt Test writes to
# the debugger's channel unless told that stderr is a terminal's.
export WINEQT_QPA_PLATFORM=offscreen WINEQT_FORCE_STDERR_LOGGING=1
runtime_mingw=$(dirname "$("$cible-g++-posix" -print-file-name=libstdc++-6.dll)")
winpthread=$(dirname "$("$cible-g++-posix" -print-file-name=libwinpthread-1.dll)")
WINEPATH=$(for c in "$qt/bin" "$libpq/bin" "$runtime_mingw" "$winpthread"; do winepath -w "$c"; done 2>/dev/null \
           | paste -sd ';')
export WINEPATH
# Wine's desktop keeps the display of the server's first window: each run
# starts a server of its own on its own virtual display, and ends it.
wineserver -k 2>/dev/null || true
trap 'wineserver -k 2>/dev/null || true' EXIT

if [[ ${1:-} == --bench ]]; then
  etape "démarrage sous Wine"
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    bash "$racine/bench/demarrage_wine.sh" "$construction/bench" "${2:-20}"
fi

if [[ ${1:-} == --capture ]]; then
  etape "capture sous Wine"
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash "$racine/scripts/capture-windows.sh" "$paquet"
fi

etape "suites sous Wine"
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  ctest --test-dir "$construction" --output-on-failure "$@"

etape "installeur sous Wine"
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  bash "$racine/scripts/essai-installeur.sh" "$installeur" "$construction"
echo "windows: $archive $installeur"
