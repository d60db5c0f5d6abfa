#!/usr/bin/env bash
# Builds zelmorin and its tests, installing what a fresh Debian machine lacks.
#
#   ./build.sh run     build, then start zelmorin in the current directory
#   ./build.sh test    build, then run every test
#   ./build.sh asan    the whole suite under AddressSanitizer and UBSan
#   ./build.sh fuzz    run the fuzz targets for a short while (clang)
#   ./build.sh bench   run the benchmarks
#   ./build.sh deb     build the Debian package build/paquet/zelmorin_*.deb
#   ./build.sh windows cross-build for Windows (build/windows), tests under Wine
#   ./build.sh format  check that every C++ file is as .clang-format lays it out
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
what=${1:-}

paquets=(cmake make g++ pkg-config libncurses-dev libgtest-dev libvterm-dev nlohmann-json3-dev)
case "$what" in
  fuzz) paquets+=(clang libclang-rt-14-dev) ;;
  bench) paquets+=(libbenchmark-dev) ;;
  # The interoperability tests' clients, the installed tree and the package are part of the suite.
  test | asan)
    paquets+=(gdal-bin postgresql postgresql-15-postgis-3 postgis librsvg2-bin dpkg-dev file lintian man-db desktop-file-utils)
    # LibreOffice reads the spreadsheet export back: the desktop's Calc where
    # it is installed, else the one without a display.
    dpkg-query -W -f='${Status}' libreoffice-calc 2>/dev/null | grep -q 'install ok installed' ||
      paquets+=(libreoffice-calc-nogui)
    ;;
  deb) paquets+=(dpkg-dev file lintian) ;;
  # The manual made HTML with mandoc, the icon drawn from its SVG with rsvg-convert.
  windows) paquets+=(g++-mingw-w64-x86-64-posix wine wine64 tmux mandoc librsvg2-bin) ;;
  format) paquets+=(clang-format) ;;
  run) ;;
  *)
    sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
    ;;
esac

manque=()
for p in "${paquets[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    manque+=("$p")
  fi
done
if ((${#manque[@]})); then
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${manque[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${manque[@]}" >/dev/null
  else
    echo "Missing packages. Install them with:" >&2
    echo "  sudo apt-get install -y ${manque[*]}" >&2
    exit 1
  fi
fi

jobs=$(nproc 2>/dev/null || echo 2)
construire() {
  (cd "$here" && cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$jobs" ${2:+--target "$2"})
}

case "$what" in
  run)
    construire default zelmorin
    exec "$here/build/default/zelmorin"
    ;;
  test)
    construire default
    cd "$here" && ctest --preset default
    ;;
  asan)
    construire asan
    cd "$here" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --preset asan
    ;;
  fuzz)
    exec "$here/fuzz/run.sh" "${2:-20}"
    ;;
  bench)
    construire bench
    "$here/build/bench/bench/bench_fiches"
    "$here/build/bench/bench/bench_numeros"
    "$here/build/bench/bench/bench_export"
    exec "$here/build/bench/bench/bench_panneau"
    ;;
  deb)
    construire paquet
    cd "$here/build/paquet"
    cpack -G DEB >cpack.log 2>&1 || { cat cpack.log >&2; exit 1; }
    deb=$(ls "$here"/build/paquet/zelmorin_*.deb)
    lintian "$deb" 2>&1 | grep -v 'running with root privileges' >&2 || true
    echo "$deb"
    ;;
  format)
    cd "$here"
    git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
    ;;
  windows)
    construire windows
    # A Wine prefix of its own, thrown away afterwards; its server started and
    # one program run first, or Wine's services keep CTest's pipe open.
    prefixe=$(mktemp -d)
    export WINEPREFIX=$prefixe/wine LANG=C.UTF-8 WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
    trap 'wineserver -k 2>/dev/null || true; rm -rf "$prefixe"' EXIT
    mkdir -p "$WINEPREFIX"
    wineserver -p
    wineboot -i >/dev/null 2>&1
    wine cmd /c exit >/dev/null 2>&1
    (cd "$here" && ctest --preset windows)
    # The zip to hand out, made by the build: one folder, unpacked anywhere.
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$here/build/windows/CMakeCache.txt")
    echo "$here/build/windows/zelmorin-$version-windows.zip"
    ;;
esac
