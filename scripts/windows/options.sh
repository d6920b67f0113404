# The switches of the libraries built for Windows: read by the build and by
# the notices that say how the shipped files were made. Sourced, not run.

# Debian's source packages that the Windows packages are built from, at the
# versions that scripts/verrou.deb822 pins (it says why each comes from
# where): each part's source package, each source package's version and
# release, and the Debian patches the build leaves out of it, by name; and
# each part's line of the lock as a whole, which its cache key takes.
declare -A source_de_partie=() version_de_source=() release_de_source=() correctifs_exclus=() verrou_de_partie=()
sources_debian=()
liste_du_verrou parties_verrouillees parties || exit 1
for ligne in "${parties_verrouillees[@]}"; do
  IFS=$'\t' read -r partie paquet version release exclus <<<"$ligne"
  verrou_de_partie[$partie]=$ligne
  source_de_partie[$partie]=$paquet
  version_de_source[$paquet]=$version
  release_de_source[$paquet]=$release
  sources_debian+=("$paquet")
  [[ -z $exclus ]] || correctifs_exclus[$paquet]=${exclus//$'\t'/ }
done
source_libpq=${source_de_partie[libpq]}

# Every switch of the Qt build: each feature the program and its suites do not
# use is off, to shorten a build that takes the better part of an hour.
options_qt=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
  # Each target's sources compiled in batches: the same code in far fewer
  # compiler runs, most of a cold run's time otherwise.
  -DQT_UNITY_BUILD=ON
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF
  -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF
  # Debian's cross.patch lets a cross build make androiddeployqt, which a
  # Windows package has no use for.
  -DFEATURE_androiddeployqt=OFF
  # -DFEATURE_opengl=OFF alone keeps dynamic OpenGL, which then fails to build.
  -DFEATURE_opengl=OFF -DINPUT_opengl=no
  # Fonts from GDI's font database, as Qt 6.4 took them by default: without
  # DirectWrite 3, Qt 6.8 keeps it. Direct2D stays on: Qt 6.8's font code
  # does not compile without it (nor without DirectWrite). Its platform
  # plugin, which nothing ships, is the only user of Direct 2D 1.1: without
  # that, it is not built.
  -DFEATURE_directwrite3=OFF -DFEATURE_direct2d1_1=OFF
  # Debian's tarball lacks the wintab headers.
  -DFEATURE_tabletevent=OFF
  -DFEATURE_gif=OFF -DFEATURE_jpeg=OFF -DFEATURE_ico=OFF -DFEATURE_movie=OFF
  # libpq makes the program's connections; the suites' loopback peers speak
  # through the platform's sockets (tests/commun/Sockets.h).
  -DFEATURE_network=OFF
  # Documents: nothing is printed, exported or read as Markdown or ODF.
  -DFEATURE_pdf=OFF -DFEATURE_textmarkdownreader=OFF -DFEATURE_textmarkdownwriter=OFF
  -DFEATURE_textodfwriter=OFF
  # Widgets' parts the window never shows: the program uses the native style
  # (windowsvista, windows11 on Windows 11, whose shadows need the graphics
  # view's effects), no tray icon, no session restore; the suites check no
  # item model.
  -DFEATURE_style_fusion=OFF -DFEATURE_systemtrayicon=OFF
  -DFEATURE_sessionmanager=OFF -DFEATURE_itemmodeltester=OFF
  -DFEATURE_calendarwidget=OFF -DFEATURE_colordialog=OFF -DFEATURE_fontdialog=OFF
  -DFEATURE_fontcombobox=OFF -DFEATURE_wizard=OFF -DFEATURE_mdiarea=OFF
  -DFEATURE_dial=OFF -DFEATURE_lcdnumber=OFF -DFEATURE_splashscreen=OFF
  -DFEATURE_keysequenceedit=OFF -DFEATURE_undoview=OFF -DFEATURE_filedialog=OFF
)

# Qt's records (qt_attribution.json) of code from other projects that none of
# the shipped files holds, by Id or shell pattern of Ids: the notices and the
# SBOM leave them out (scripts/windows/notices.sh). Each must match one of
# the sources' records, or an Id that Qt renames would be listed again unseen.
qt_hors_paquet=(
  # Other platforms' code: Android, Apple, Unix, X11, WebAssembly.
  android-native-style android-gradle-wrapper qeventdispatcher_cf cocoa-platform-plugin
  forkfd pixman xcb-xinput dejayvu
  # What the switches above leave out: Network, D-Bus, OpenGL, Vulkan, JPEG,
  # PDF (its sRGB colour profile) and the Markdown reader.
  libpsl psl-data libdbus-1-headers opengl-headers opengl-es2-headers
  vulkanmemoryallocator "vulkan-xml-*" libjpeg icc-srgb-color-profile md4c
  # Qt Test, which the packages do not ship.
  catch2 cycle linuxperf valgrind
  # CMake modules that Qt's build runs, not part of any library.
  extra-cmake-modules kwin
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
# The DLLs alone: OpenSSL compiles every file a second time for its static
# libraries, which libpq, linked against the DLLs, never takes. Their lists,
# emptied on make's command line, are left out of the build and the install.
sans_statiques_openssl=(LIBS= INSTALL_LIBS=)

# GNU libintl alone, for libpq's translated messages: no iconv (the catalogues
# are UTF-8, the program's code page), nothing of gettext's tools.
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

options_libpq=(--without-readline --without-zlib --without-icu --with-ssl=openssl --enable-nls)
# libpq reads pg_service.conf from SYSCONFDIR when a service is named, and its
# message catalogues from LOCALEDIR when PGLOCALEDIR is not set: folders that
# only an administrator can write, never the build machine's prefix. Given to
# make, as OpenSSL's are, since configure's would be installed into as well.
dossiers_libpq=("sysconfdir=C:/Program Files/PostgreSQL/etc"
                "localedir=C:/Program Files/PostgreSQL/share/locale")

# The folders built into the libraries above, "NAME=FOLDER" one a line, as
# make takes them: the checks of what the program reads admit them.
dossiers_construits() { printf '%s\n' "${dossiers_openssl[@]}" "${dossiers_libintl[@]}" "${dossiers_libpq[@]}"; }

# The build's own patches to a source package, beside Debian's and applied
# after them (scripts/windows/bibliotheques.sh), each saying why in its
# header: one path a line, in the order they apply, none for most packages.
correctifs_propres() { compgen -G "$racine/scripts/windows/correctifs/$1/*.patch" | LC_ALL=C sort || true; }
# Their text, in that order.
texte_correctifs_propres() { correctifs_propres "$1" | while read -r correctif; do cat "$correctif"; done; }
