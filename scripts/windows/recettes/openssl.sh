# OpenSSL for libpq alone: its two libraries, nothing that loads code at run
# time (engines, providers as modules, the legacy algorithms). A recipe
# (scripts/windows/recettes.sh says what one defines). Sourced, not run.
# Its data is read by name (scripts/windows/commun.sh, recette.sh).
# shellcheck shell=bash disable=SC2034
# What its build reads of the pipeline ($travail, $cible, $cache, $racine, the
# toolchain file, the prefixes of the parts it is built against, the lock's
# fields) is set by scripts/windows/recettes.sh and commun.sh, which run it:
# shellcheck disable=SC2154 # set by the sourcing pipeline, which this file cannot name

titre_openssl="OpenSSL"
licence_openssl="Apache-2.0"
notices_openssl=OpenSSL
dependances_openssl=()
fichiers_lus_openssl=()

options_openssl=(mingw64 shared no-tests no-engine no-module no-legacy -O2)
# libpq has OpenSSL read its configuration file at start, from the folder
# built in: it must be one that only an administrator can write (OpenSSL's
# own Windows defaults), never the build machine's prefix, which any user
# could create on a Windows drive. Configure takes a "C:/" folder for a
# relative one: they are given to make instead.
dossiers_openssl=("OPENSSLDIR=C:/Program Files/Common Files/SSL"
                  "ENGINESDIR=C:/Program Files/OpenSSL/lib/engines-3"
                  "MODULESDIR=C:/Program Files/OpenSSL/lib/ossl-modules")
# The DLLs alone: OpenSSL compiles every file a second time for its static
# libraries, which libpq, linked against the DLLs, never takes. Their lists,
# emptied on make's command line, are left out of the build and the install.
sans_statiques_openssl=(LIBS= INSTALL_LIBS=)

installes_openssl=("bin/libssl-3-x64.dll ." "bin/libcrypto-3-x64.dll .")

construire_openssl() {
  etape "OpenSSL $(version_debian openssl) pour Windows (une fois par machine)"
  commencer openssl "$openssl" openssl
  # build_libs and install_dev: the libraries and their headers, not the
  # command-line tool nor the manuals. No prefix map: OpenSSL compiles from
  # its own folder, so its file names are relative already, and it writes
  # its compiler's switches into libcrypto (OpenSSL_version), where a map
  # would name the work folder.
  (cd "$travail/source" \
    && ./Configure "${options_openssl[@]}" --cross-compile-prefix="$cible-" CC=gcc-posix \
         --prefix="$openssl.partiel" --libdir=lib >"$travail/configure.log" \
    && make -j "$(nproc)" build_libs "${sans_statiques_openssl[@]}" "${dossiers_openssl[@]}" >"$travail/make.log" 2>&1 \
    && make install_dev "${sans_statiques_openssl[@]}" "${dossiers_openssl[@]}" >/dev/null) \
    || echouer "$travail/make.log"
  finir "$openssl"
}

# licences_openssl DOSSIER: its licence, from the sources in the cache.
licences_openssl() {
  tar -xzf "$cache"/sources/openssl_*.orig.tar.gz -C "$travail" --wildcards '*/LICENSE.txt'
  cp "$travail"/openssl-*/LICENSE.txt "$1/LICENSE.txt"
}

# notice_openssl: its part of the notices' README.txt.
notice_openssl() {
  local ssl_dsc
  ssl_dsc=$(dsc openssl)
  cat <<FIN
$(titre "OpenSSL $(version_amont "$ssl_dsc")")
Files: libssl-3-x64.dll, libcrypto-3-x64.dll.
Licence: Apache License 2.0 (OpenSSL/LICENSE.txt).

Source: Debian source package openssl, version ${ssl_dsc#*_}, with Debian's patches applied
    $(instantane openssl "${ssl_dsc#*_}")
    $(publication openssl)$(propres openssl OpenSSL)
Built with OpenSSL's Configure (--cross-compile-prefix=$cible-
CC=gcc-posix --libdir=lib) and these switches:
$(liste "${options_openssl[@]}")
then "make build_libs" with the folders it builds in:
$(liste "${dossiers_openssl[@]}")
FIN
}
