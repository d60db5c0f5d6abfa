#!/usr/bin/env bash
# Cross-builds the systeme room and its tests for Windows, statically, and
# runs them under Wine in a prefix of their own.
#
#   tests/systeme/sous_wine.sh [DOSSIER]   builds in DOSSIER (a new temporary one by default)
#
# Needs g++-mingw-w64-x86-64-posix, wine and wine64, and GoogleTest's sources
# in /usr/src/googletest.
set -euo pipefail

racine=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$(mktemp -d)}
mkdir -p "$build"
cxx=x86_64-w64-mingw32-g++-posix
gtest=/usr/src/googletest/googletest
options=(-std=c++20 -O1 -g0 -ffp-contract=off -fno-fast-math -I"$racine" -I"$gtest/include" -I"$gtest")
severe=(-Wall -Wextra -Wpedantic -Werror)

# GoogleTest once per build directory: it takes the longest.
[ -f "$build/gtest-all.o" ] || "$cxx" "${options[@]}" -c "$gtest/src/gtest-all.cc" -o "$build/gtest-all.o"
"$cxx" "${options[@]}" "${severe[@]}" -c "$racine/systeme/windows.cpp" -o "$build/windows.o"
"$cxx" "${options[@]}" "${severe[@]}" -c "$racine/systeme/commun.cpp" -o "$build/commun.o"
"$cxx" "${options[@]}" "${severe[@]}" -c "$racine/tests/systeme/systeme_test.cpp" -o "$build/systeme_test.o"
"$cxx" -static -static-libgcc -static-libstdc++ -o "$build/systeme_tests.exe" \
  "$build/systeme_test.o" "$build/windows.o" "$build/commun.o" "$build/gtest-all.o" -lbcrypt

# UTF-8, quiet, no .NET or HTML engine; the server started and primed
# before the first test, so that it does not hold the tests' output open.
export LANG=C.UTF-8 WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
export WINEPREFIX="$build/pfx"
[ -d "$WINEPREFIX" ] || wineboot -i >/dev/null 2>&1
wineserver -p
wine cmd /c exit >/dev/null 2>&1 || true
statut=0
wine "$build/systeme_tests.exe" "${@:2}" || statut=$?
wineserver -k || true
exit "$statut"
