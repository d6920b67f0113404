# How each cached part is built: construire_PARTIE, for
# scripts/windows/bibliotheques.sh, and the functions it calls. A part's
# cache key takes the text of these functions as bash prints them
# (scripts/windows/commun.sh): a change to what a part's build runs rebuilds
# it, a comment does not. Sourced, not run.

# Debian's own unpacking: the .dsc's checksums are checked and the package's
# patch series applied, as Debian builds it; then the build's own patches.
deballer() {
  local paquet=$1 destination=$2
  dpkg-source --require-strong-checksums -x "$cache/sources/$(dsc "$paquet").dsc" "$destination" \
    >"$destination.deballage.log" 2>&1 || { cat "$destination.deballage.log" >&2; exit 1; }
  local correctifs exclu exclus=()
  correctifs=$(grep -c "applying" "$destination.deballage.log" || true)
  [[ $correctifs -gt 0 ]] || { echo "windows: aucun correctif de Debian appliqué à $paquet" >&2; exit 1; }
  read -ra exclus <<<"${correctifs_exclus[$paquet]:-}"
  for ((i = ${#exclus[@]} - 1; i >= 0; i--)); do
    exclu=${exclus[i]}
    patch -R -p1 -s -d "$destination" <"$destination/debian/patches/$exclu" \
      || { echo "windows: $exclu ne se retire pas de $paquet" >&2; exit 1; }
  done
  echo "windows: $paquet $(version_debian "$paquet"), $((correctifs - ${#exclus[@]})) correctifs de Debian appliqués" \
       "${exclus[*]:+(laissés de côté : ${exclus[*]})}"
  local correctif
  while read -r correctif; do
    patch -p1 -s --forward --no-backup-if-mismatch -d "$destination" <"$correctif" \
      || { echo "windows: le correctif ${correctif#"$racine"/} ne s'applique pas à $paquet" >&2; exit 1; }
    echo "windows: $paquet, correctif de la construction appliqué : ${correctif##*/}"
  done < <(correctifs_propres "$paquet")
}

# Builds into a work folder and moves the result into place only when whole,
# so that an interrupted build is never taken for a cached one.
# Each prefix names the source package it was built from, which the notices
# must name too.
# The time written into the DLLs' headers (the linker and strip read
# SOURCE_DATE_EPOCH) is the source package's own, as Debian's builds take it
# from the changelog: two builds of one version give the same bytes.
commencer() {
  travail=$cache/travail/$1
  debut_partie=$SECONDS
  rm -rf "$travail" "$2.partiel"
  mkdir -p "$travail" "$2.partiel"
  deballer "$3" "$travail/source"
  echo "$3 $(version_debian "$3")" >"$2.partiel/source-debian"
  SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$travail/source/debian/changelog" -S Timestamp)
  export SOURCE_DATE_EPOCH
}
finir() {
  mv "$1.partiel" "$1"
  retirer_autres "$1"
  rm -rf "$travail"
  echo "windows: $(basename "${1%-*}") construit en $(duree $((SECONDS - debut_partie)))"
}
echouer() { tail -n 40 "$@" >&2; exit 1; }

construire_qt() {
  etape "Qt $(version_debian qt6-base) pour Windows (une fois par machine)"
  commencer qt "$qt" qt6-base
  cmake -S "$travail/source" -B "$travail/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$chaine" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_INSTALL_PREFIX="$qt.partiel" "${options_qt[@]}" -DCMAKE_PROJECT_QtBase_INCLUDE="$inclusion_qt" \
    -DCMAKE_C_FLAGS="$(carte_prefixes qt)" -DCMAKE_CXX_FLAGS="$(carte_prefixes qt)" >"$travail/configure.log" \
    || echouer "$travail/configure.log"
  cmake --build "$travail/build" --parallel "$(nproc)" >"$travail/build.log" || echouer "$travail/build.log"
  cmake --install "$travail/build" >/dev/null
  finir "$qt"
}

construire_openssl() {
  etape "OpenSSL $(version_debian openssl) pour Windows (une fois par machine)"
  commencer openssl "$openssl" openssl
  # build_libs and install_dev: the libraries and their headers, not the
  # command-line tool nor the manuals. No prefix map: OpenSSL compiles from
  # its own folder, so its file names are relative already, and it writes
  # its compiler's switches into libcrypto (OpenSSL_version), where a map
  # would name the work folder.
  (cd "$travail/source" \
    && ./Configure "${options_openssl[@]}" --cross-compile-prefix=$cible- CC=gcc-posix \
         --prefix="$openssl.partiel" --libdir=lib >"$travail/configure.log" \
    && make -j "$(nproc)" build_libs "${sans_statiques_openssl[@]}" "${dossiers_openssl[@]}" >"$travail/make.log" 2>&1 \
    && make install_dev "${sans_statiques_openssl[@]}" "${dossiers_openssl[@]}" >/dev/null) \
    || echouer "$travail/make.log"
  finir "$openssl"
}

# gettext's runtime library alone. Under --disable-nls "make install" leaves
# it out, so its three files are taken from the build.
construire_libintl() {
  etape "libintl (gettext $(version_debian gettext)) pour Windows"
  commencer libintl "$libintl" gettext
  local runtime=$travail/source/gettext-runtime
  local intl=$runtime/intl
  (cd "$runtime" \
    && ./configure --host=$cible CC=$cible-gcc-posix CPPFLAGS="$(carte_prefixes libintl)" "${options_libintl[@]}" \
         >"$travail/configure.log" 2>&1 \
    && make -C intl -j "$(nproc)" "${dossiers_libintl[@]}" >"$travail/make.log" 2>&1) \
    || echouer "$travail/configure.log" "$travail/make.log"
  mkdir -p "$libintl.partiel"/{bin,include,lib}
  cp "$intl"/.libs/libgnuintl-8.dll "$libintl.partiel/bin/"
  cp "$intl"/.libs/libgnuintl.dll.a "$libintl.partiel/lib/libintl.dll.a"
  cp "$intl"/libgnuintl.h "$libintl.partiel/include/libintl.h"
  finir "$libintl"
}

construire_libpq() {
  etape "libpq $(version_debian "$source_libpq") pour Windows"
  commencer libpq "$libpq" "$source_libpq"
  mkdir -p "$travail/build"
  # configure must be named by its absolute path for a build outside the tree.
  # The catalogues are compiled by the build machine's msgfmt.
  (cd "$travail/build" \
    && "$travail/source/configure" --build=x86_64-pc-linux-gnu --host=$cible CC=$cible-gcc-posix \
         --prefix="$libpq.partiel" "${options_libpq[@]}" MSGFMT=/usr/bin/msgfmt \
         CPPFLAGS="-I$openssl/include -I$libintl/include $(carte_prefixes libpq)" \
         LDFLAGS="-L$openssl/lib -L$libintl/lib" \
         >configure.log 2>&1 \
    && make -C src/interfaces/libpq -j "$(nproc)" "${dossiers_libpq[@]}" >make.log 2>&1 \
    && make -C src/interfaces/libpq install localedir="$libpq.partiel/share/locale" >/dev/null) \
    || echouer "$travail"/build/{configure,make}.log
  # libpq-fe.h includes postgres_ext.h, which includes the configured
  # pg_config_ext.h; the rest of the server's headers is not needed.
  cp "$travail/source/src/include/postgres_ext.h" "$travail/build/src/include/pg_config_ext.h" \
     "$libpq.partiel/include/"
  # libpq.dll's prefix carries the DLLs that it imports, as the zip does.
  cp "$openssl"/bin/libssl-3-x64.dll "$openssl"/bin/libcrypto-3-x64.dll "$libintl"/bin/libgnuintl-8.dll \
     "$libpq.partiel/bin/"
  finir "$libpq"
}
