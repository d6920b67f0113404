# libpq, PostgreSQL's client library, with its message catalogues, against
# OpenSSL for TLS and libintl for the translations. A recipe
# (scripts/windows/recettes.sh says what one defines). Sourced, not run.
# Its data is read by name (scripts/windows/commun.sh, recette.sh).
# shellcheck shell=bash disable=SC2034
# What its build reads of the pipeline ($travail, $cible, $cache, $racine, the
# toolchain file, the prefixes of the parts it is built against, the lock's
# fields) is set by scripts/windows/recettes.sh and commun.sh, which run it:
# shellcheck disable=SC2154 # set by the sourcing pipeline, which this file cannot name

titre_libpq="libpq"
licence_libpq="PostgreSQL"
notices_libpq=PostgreSQL
dependances_libpq=(openssl libintl)
fichiers_lus_libpq=()

options_libpq=(--without-readline --without-zlib --without-icu --with-ssl=openssl --enable-nls)
# libpq reads pg_service.conf from SYSCONFDIR when a service is named, and its
# message catalogues from LOCALEDIR when PGLOCALEDIR is not set: folders that
# only an administrator can write, never the build machine's prefix. Given to
# make, as OpenSSL's are, since configure's would be installed into as well.
dossiers_libpq=("sysconfdir=C:/Program Files/PostgreSQL/etc"
                "localedir=C:/Program Files/PostgreSQL/share/locale")

# The catalogues go where the program points libpq (src/CataloguesLibpq.cpp).
installes_libpq=("bin/libpq.dll ." "share/locale/ locale")

construire_libpq() {
  local paquet=${source_de_partie[libpq]}
  etape "libpq $(version_debian "$paquet") pour Windows"
  commencer libpq "$libpq" "$paquet"
  mkdir -p "$travail/build"
  # configure must be named by its absolute path for a build outside the tree.
  # The catalogues are compiled by the build machine's msgfmt.
  (cd "$travail/build" \
    && "$travail/source/configure" --build=x86_64-pc-linux-gnu --host="$cible" CC="$cible-gcc-posix" \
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
  # libpq.dll's prefix carries the DLLs that it imports, as the packages do,
  # so that the suites find them beside it.
  cp "$openssl"/bin/*.dll "$libintl"/bin/*.dll "$libpq.partiel/bin/"
  finir "$libpq"
}

# licences_libpq DOSSIER: PostgreSQL's licence, and the notices of the files
# of the folders libpq.dll is built from that carry a copyright of their own.
licences_libpq() {
  tar -xjf "$cache"/sources/"${source_de_partie[libpq]}"_*.orig.tar.bz2 -C "$travail" --wildcards \
    '*/COPYRIGHT' '*/src/port/*.c' '*/src/common/*.c' '*/src/interfaces/libpq/*.c'
  local postgresql
  postgresql=$(ls -d "$travail"/postgresql-*/)
  cp "$postgresql/COPYRIGHT" "$1/COPYRIGHT.txt"
  {
    echo "Notices in PostgreSQL's source files"
    echo "===================================="
    echo
    echo "libpq.dll is built from src/interfaces/libpq with parts of src/port and"
    echo "src/common. These files of those folders carry a notice besides PostgreSQL's"
    echo "(COPYRIGHT.txt); not every one of them is part of libpq.dll on Windows."
    (cd "$postgresql" && for fichier in src/port/*.c src/common/*.c src/interfaces/libpq/*.c; do
       if grep -i 'copyright' "$fichier" \
          | grep -qiv 'PostgreSQL Global Development Group\|Regents of the University of California'; then
         printf '\n%s\n%s\n' "$(printf -- '-%.0s' {1..78})" "$fichier"
         # The file's opening comment, which holds its notice.
         sed -n '1,/\*\//p' "$fichier"
       fi
     done)
  } >"$1/other-notices.txt"
}

# notice_libpq: its part of the notices' README.txt.
notice_libpq() {
  local source_libpq=${source_de_partie[libpq]} pg_dsc
  pg_dsc=$(dsc "$source_libpq")
  cat <<FIN
$(titre "libpq $(version_amont "$pg_dsc") (PostgreSQL's client library)")
Files: libpq.dll; its message catalogues, locale/*/LC_MESSAGES/libpq5-$(version_amont "$pg_dsc" | cut -d. -f1).mo,
compiled from its translations (src/interfaces/libpq/po) by the build
machine's msgfmt.
Licence: the PostgreSQL Licence (PostgreSQL/COPYRIGHT.txt); notices of some of
its source files in PostgreSQL/other-notices.txt.

Source: Debian source package $source_libpq, version ${pg_dsc#*_}, with Debian's patches applied
    $(instantane "$source_libpq" "${pg_dsc#*_}")
    $(publication "$source_libpq")$(propres "$source_libpq" PostgreSQL)
Built with PostgreSQL's configure (--host=$cible
CC=$cible-gcc-posix, and OpenSSL and libintl below given through CPPFLAGS
and LDFLAGS) and these switches:
$(liste "${options_libpq[@]}")
then "make -C src/interfaces/libpq" with the folders it builds in:
$(liste "${dossiers_libpq[@]}")
FIN
}
