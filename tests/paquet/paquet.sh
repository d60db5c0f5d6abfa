#!/usr/bin/env bash
# Builds the Debian package from the build tree and checks it with dpkg-deb
# and lintian: its files, their owners and modes, its dependencies.
#   paquet.sh BUILD_DIR
set -euo pipefail
construction=$1
export LC_ALL=C.UTF-8
sortie=$(mktemp -d)
trap 'rm -rf "$sortie"' EXIT
echec() { echo "ÉCHEC : $*" >&2; exit 1; }

cpack --config "$construction/CPackConfig.cmake" -G DEB -B "$sortie" >"$sortie/cpack.log" 2>&1 ||
  { cat "$sortie/cpack.log" >&2; echec cpack; }
deb=$(ls "$sortie"/zelmorin_*_*.deb)

attendu='-rwxr-xr-x root/root ./usr/bin/zelmorin
-rw-r--r-- root/root ./usr/share/applications/zelmorin.desktop
-rw-r--r-- root/root ./usr/share/doc/zelmorin/README.md
-rw-r--r-- root/root ./usr/share/doc/zelmorin/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/zelmorin/copyright
-rw-r--r-- root/root ./usr/share/doc/zelmorin/doc/coupe-des-objets.png
-rw-r--r-- root/root ./usr/share/doc/zelmorin/doc/exemple/ESSAI.CSV
-rw-r--r-- root/root ./usr/share/doc/zelmorin/doc/exemple/contexte/ESSAI.CSV
-rw-r--r-- root/root ./usr/share/doc/zelmorin/doc/menu.png
-rw-r--r-- root/root ./usr/share/doc/zelmorin/doc/plan-des-objets.png
-rw-r--r-- root/root ./usr/share/doc/zelmorin/doc/resultat.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/zelmorin.svg
-rw-r--r-- root/root ./usr/share/lintian/overrides/zelmorin
-rw-r--r-- root/root ./usr/share/man/fr/man1/zelmorin.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/zelmorin.1.gz'
contenu=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $1, $2, $6}' | LC_ALL=C sort -k3)
[ "$contenu" = "$attendu" ] || echec "contenu :"$'\n'"$contenu"$'\n'"attendu :"$'\n'"$attendu"
dpkg-deb -c "$deb" | awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root") {exit 1}' ||
  echec "dossiers qui ne sont pas 0755 root/root"

champ() { dpkg-deb -f "$deb" "$1"; }
[ "$(champ Package)" = zelmorin ] || echec Package
[ "$(champ Section)" = science ] || echec Section
[ -n "$(champ Maintainer)" ] || echec Maintainer
depend=$(champ Depends)
noms=$(tr ',' '\n' <<<"$depend" | awk '{print $1}')
# The terminal is driven through terminfo: libtinfo, not the curses layer.
for lib in libc6 libtinfo6 libstdc++6; do
  grep -qxF "$lib" <<<"$noms" || echec "Depends sans $lib : $depend"
done
# Only what the program links: nothing used to build or test it.
if grep -qE -- '-dev|gtest|vterm|benchmark|libncurses' <<<"$depend"; then echec "Depends : $depend"; fi
dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -qx './md5sums' || echec "md5sums"

dpkg-deb -x "$deb" "$sortie/arbre"
file "$sortie/arbre/usr/bin/zelmorin" | grep -q ', stripped' || echec "programme non dépouillé"
for page in "$sortie"/arbre/usr/share/man/man1/zelmorin.1.gz "$sortie"/arbre/usr/share/man/fr/man1/zelmorin.1.gz; do
  gzip -t "$page" || echec "$page"
done

# No error or warning, the overrides taken into account.
rapport=$(lintian --no-tag-display-limit "$deb" 2>&1 | grep -v 'running with root privileges' || true)
if grep -qE '^[EW]: ' <<<"$rapport"; then echec "lintian :"$'\n'"$rapport"; fi
echo "paquet : $(basename "$deb"), $(stat -c %s "$deb") octets, Depends: $depend"
