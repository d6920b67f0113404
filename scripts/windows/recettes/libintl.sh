# GNU libintl alone, for libpq's translated messages: no iconv (the catalogues
# are UTF-8, the program's code page), nothing of gettext's tools. A recipe
# (scripts/windows/recettes.sh says what one defines). Sourced, not run.
# Its data is read by name (scripts/windows/commun.sh, recette.sh).
# shellcheck shell=bash disable=SC2034
# What its build reads of the pipeline ($travail, $cible, $cache, $racine, the
# toolchain file, the prefixes of the parts it is built against, the lock's
# fields) is set by scripts/windows/recettes.sh and commun.sh, which run it:
# shellcheck disable=SC2154 # set by the sourcing pipeline, which this file cannot name

titre_libintl="GNU libintl"
licence_libintl="LGPL-2.1-or-later"
notices_libintl=gettext
dependances_libintl=()
fichiers_lus_libintl=()

options_libintl=(--enable-shared --disable-static --disable-java --disable-csharp
                 --disable-libasprintf --disable-c++ --disable-nls --without-libiconv-prefix)
# libintl looks in folders built in for catalogues of a domain no program
# bound (LOCALEDIR) and for its own relocation (LIBDIR, and the prefix that
# configure writes into config.h), and reads locale.alias along its alias
# path: folders that only an administrator can write, never configure's
# /usr/local, which on Windows names a folder at the root of the current
# drive that any user may create; and no alias file. Configure takes a "C:/"
# prefix (autoconf's test of an absolute folder knows drive letters); the
# folders are given to make, as OpenSSL's and libpq's are, the blank escaped,
# since libtool's command lines take them as they are written.
options_libintl+=("--prefix=C:/Program Files/gettext")
dossiers_libintl=('localedir=C:/Program\ Files/gettext/share/locale'
                  'libdir=C:/Program\ Files/gettext/lib' 'aliaspath=')

installes_libintl=("bin/libgnuintl-8.dll .")

# gettext's runtime library alone. Under --disable-nls "make install" leaves
# it out, so its three files are taken from the build.
construire_libintl() {
  etape "libintl (gettext $(version_debian gettext)) pour Windows"
  commencer libintl "$libintl" gettext
  local runtime=$travail/source/gettext-runtime
  local intl=$runtime/intl
  (cd "$runtime" \
    && ./configure --host="$cible" CC="$cible-gcc-posix" CPPFLAGS="$(carte_prefixes libintl)" "${options_libintl[@]}" \
         >"$travail/configure.log" 2>&1 \
    && make -C intl -j "$(nproc)" "${dossiers_libintl[@]}" >"$travail/make.log" 2>&1) \
    || echouer "$travail/configure.log" "$travail/make.log"
  mkdir -p "$libintl.partiel"/{bin,include,lib}
  cp "$intl"/.libs/libgnuintl-8.dll "$libintl.partiel/bin/"
  cp "$intl"/.libs/libgnuintl.dll.a "$libintl.partiel/lib/libintl.dll.a"
  cp "$intl"/libgnuintl.h "$libintl.partiel/include/libintl.h"
  finir "$libintl"
}

# licences_libintl DOSSIER: gettext's runtime library is under the LGPL.
licences_libintl() {
  tar -xJf "$cache"/sources/gettext_*.orig.tar.xz -C "$travail" --wildcards '*/gettext-runtime/intl/COPYING.LIB'
  cp "$travail"/gettext-*/gettext-runtime/intl/COPYING.LIB "$1/COPYING.LIB.txt"
}

# notice_libintl: its part of the notices' README.txt.
notice_libintl() {
  local intl_dsc
  intl_dsc=$(dsc gettext)
  cat <<FIN
$(titre "GNU libintl $(version_amont "$intl_dsc") (gettext's runtime library)")
File: libgnuintl-8.dll.
Licence: GNU Lesser General Public License version 2.1 or later
(gettext/COPYING.LIB.txt), copyright Free Software Foundation, Inc.

Source: Debian source package gettext, version ${intl_dsc#*_}, with Debian's patches applied
    $(instantane gettext "${intl_dsc#*_}")
    $(publication gettext)$(propres gettext gettext)
Built in gettext-runtime with its configure (--host=$cible
CC=$cible-gcc-posix) and these switches:
$(liste "${options_libintl[@]}")
then "make -C intl" with the folders it builds in:
$(liste "${dossiers_libintl[@]}")
You may replace libgnuintl-8.dll by another build of the same interface, made
as above from the source above, modified or not.
FIN
}
