# shellcheck shell=bash
# The Debian packages that each role needs, one array a role: every install
# (installer_paquets, scripts/commun.sh) and every system made for a role
# (systeme_en_cache, faire_systeme, scripts/systemes.sh) reads its list here.
# What the program's build needs is not here: debian/control's
# Build-Depends say it, and installer_dependances_de_construction
# (scripts/commun.sh) installs them as dpkg-checkbuilddeps reads them.
# Sourced by scripts/commun.sh, not run: it only defines.
# shellcheck disable=SC2034 # read by the scripts that source it

# What the Linux suites and the tools around the build need besides the
# Build-Depends: the compiler's driver and the toolchain (build-essential),
# the throwaway servers, poolers and Kerberos realm, a virtual display, the
# French locale, the fonts and Qt's platform theme the window is drawn with,
# the XCB headers the display suites build against, and the lock's reader.
paquets_construction=(
  build-essential pkg-config locales
  postgresql openssl python3-debian git
  pgbouncer pgpool2 krb5-kdc krb5-admin-server krb5-user
  fonts-dejavu-core xvfb xauth qt6ct libxcb1-dev
)
# What scripts/paquet.sh needs besides: dpkg-dev, which builds the packages
# (debian/control's Build-Depends it installs itself), the checks'
# validators, autopkgtest, which runs debian/tests, and xdotool, with which
# they find the installed program's window. A system that builds packages
# alone (scripts/publier.sh) is made with it.
paquets_paquet_debian=("${paquets_construction[@]}" dpkg-dev file lintian appstream desktop-file-utils man-db
                       autopkgtest xdotool)
# What scripts/paquet.sh needs to cross-build the arm64 package, check it
# (autopkgtest under emulation), and build it again (scripts/reproductible.sh): the amd64 tools (the
# cross compiler, CMake, debhelper, moc, rcc and uic from
# qt6-base-dev-tools) and the arm64 libraries it links to. libpq-dev is not
# Multi-Arch: its arm64 package displaces the amd64 one, so that this list
# makes a system of its own (scripts/paquet-arm64.sh).
paquets_paquet_arm64=(build-essential crossbuild-essential-arm64 dpkg-dev debhelper cmake qt6-base-dev-tools
                      qt6-base-dev:arm64 libpq-dev:arm64 libgl-dev:arm64 qt6-translations-l10n
                      python3 python3-debian git file lintian appstream desktop-file-utils man-db nodejs
                      diffoscope-minimal locales faketime disorderfs autopkgtest xauth xdotool xvfb)
# What scripts/suites-arm64.sh adds to run the suites on the arm64 build:
# the arm64 pkg-config, libxcb headers, Qt platform plugins and qt6ct that
# the suites build against or load, and the amd64 servers, poolers, realm,
# buses and fonts they meet (libpq5 is Multi-Arch: same, so the amd64
# servers' and the arm64 program's stand side by side); mmdebstrap, with
# which the other releases' servers' systems, shared with the machine, are
# remade when their week is up.
paquets_suites_arm64=("${paquets_paquet_arm64[@]}" pkgconf:arm64 libxcb1-dev:arm64 qt6-qpa-plugins:arm64
                      qt6ct:arm64 postgresql openssl pgbouncer pgpool2 krb5-kdc krb5-admin-server krb5-user
                      fonts-dejavu-core dbus dbus-bin at-spi2-core python3-pyatspi mmdebstrap)

# Every step of the Windows pipeline, in one list: its Debian system
# (scripts/windows/commun.sh) is made with it, and a change to it makes a
# new one. Only the capture for the README, which CI never takes, adds its
# own tools to the system on first use (paquets_capture_windows).
paquets_systeme_windows=(
  build-essential cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools
  g++-mingw-w64-x86-64-posix xz-utils bzip2 dpkg-dev gettext bison flex git ca-certificates unzip
  qt6-translations-l10n python3 python3-debian python3-olefile wine wine64 xvfb xauth fonts-wine fonts-liberation2
  wixl msitools osslsigncode python3-yaml diffoscope-minimal locales nodejs npm faketime xdotool
  postgresql openssl pgbouncer pgpool2 krb5-kdc krb5-admin-server krb5-user)
# The README's capture of the Windows window: its window found, the image cut.
paquets_capture_windows=(xdotool imagemagick)

# The lock's reader, scripts/verrou.py, with Debian's own Python.
paquets_verrou=(python3-debian)
# What makes a fresh Debian system from the registry (scripts/systemes.sh).
paquets_systemes=(mmdebstrap)
# What a fresh machine's system holds before it clones the tree and runs a
# command there (scripts/machine-neuve.sh): all else the command installs.
paquets_machine_neuve=(git ca-certificates)
# The checks of the shell and Python files (scripts/lint.sh).
paquets_lint=(shellcheck pyflakes3)
# The Windows resources compiled on Linux (scripts/windres.sh): the .rc
# includes no Windows header, so the host's C preprocessor serves.
paquets_ressources_windows=(binutils-mingw-w64-x86-64 cpp)
# The real program through AT-SPI (scripts/accessibilite.sh): a display, a
# session bus with the accessibility bus, the screen reader's library, the
# keyboard, and a server to connect to.
paquets_accessibilite=(xvfb xauth dbus dbus-bin at-spi2-core python3-pyatspi xdotool postgresql)
# The settings reader under libFuzzer (scripts/fuzz.sh).
paquets_fuzz=(clang libclang-rt-dev)
# The soak and memory checks (scripts/fiabilite.sh).
paquets_fiabilite=(valgrind)
# The packages built again and compared (scripts/reproductible.sh): reprotest
# and the variations it makes, the comparison, and the build as nobody.
paquets_reproductible=(diffoscope-minimal git locales faketime disorderfs reprotest sudo dpkg-dev)
# The program's icons drawn from their SVG and packed into the .ico
# (resources/icones/generer.sh).
paquets_icones=(librsvg2-bin icoutils)
# Authenticode's keys checked and throwaway ones made (scripts/windows/).
paquets_cles_authenticode=(openssl)
# The SBOM checked by CycloneDX's library (verifier_sbom), and what
# installs that library from its lock.
paquets_verification_sbom=(nodejs)
paquets_installation_sbom=(npm)
# A release signed and its APT repository made (scripts/publier.sh).
paquets_publication=(gpg gpg-agent reprepro dpkg-dev git python3-debian)
# The release keys' checks, with throwaway keys and a clock moved
# (scripts/publication/essai-cles.sh).
paquets_essai_cles=(gpg gpg-agent openssl faketime)
# What each fresh system of the release check holds to start the installed
# program on a virtual display (scripts/publication/essai.sh).
paquets_essai_publication=(xvfb xauth xdotool)
