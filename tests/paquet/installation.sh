#!/usr/bin/env bash
# Installs the build tree into a temporary DESTDIR and checks what lands
# there: the tree, the program, both manual pages and the desktop entry.
#   installation.sh BUILD_DIR
set -euo pipefail
construction=$1
export LC_ALL=C.UTF-8
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
echec() { echo "ÉCHEC : $*" >&2; exit 1; }

DESTDIR="$dest" cmake --install "$construction" --prefix /usr >/dev/null

attendu='usr/bin/zelmorin
usr/share/applications/zelmorin.desktop
usr/share/doc/zelmorin/README.md
usr/share/doc/zelmorin/changelog.gz
usr/share/doc/zelmorin/copyright
usr/share/doc/zelmorin/doc/coupe-des-objets.png
usr/share/doc/zelmorin/doc/exemple/ESSAI.CSV
usr/share/doc/zelmorin/doc/exemple/contexte/ESSAI.CSV
usr/share/doc/zelmorin/doc/menu.png
usr/share/doc/zelmorin/doc/plan-des-objets.png
usr/share/doc/zelmorin/doc/resultat.png
usr/share/icons/hicolor/scalable/apps/zelmorin.svg
usr/share/lintian/overrides/zelmorin
usr/share/man/fr/man1/zelmorin.1
usr/share/man/man1/zelmorin.1'
installe=$(cd "$dest" && find . -type f -printf '%P\n' | LC_ALL=C sort)
[ "$installe" = "$attendu" ] || echec "arbre installé :"$'\n'"$installe"$'\n'"attendu :"$'\n'"$attendu"

[ -x "$dest/usr/bin/zelmorin" ] || echec "programme non exécutable"
[ "$("$dest/usr/bin/zelmorin" --version | head -1)" = "zelmorin 2.00" ] || echec "--version"
gzip -t "$dest/usr/share/doc/zelmorin/changelog.gz" || echec "changelog.gz"

# Each page renders without a warning, has its name line for whatis, and
# covers what an operator looks for.
for page in man/man1/zelmorin.1:NAME man/fr/man1/zelmorin.1:NOM; do
  f=$dest/usr/share/${page%%:*}
  erreurs=$(MANWIDTH=80 man --warnings -l "$f" 2>&1 >/dev/null) || echec "man -l $f"
  [ -z "$erreurs" ] || echec "$f : $erreurs"
  lexgrog "$f" | grep -q '"zelmorin - ' || echec "$f : pas de ligne ${page##*:} lisible"
  texte=$(MANWIDTH=80 man -l "$f" 2>/dev/null)
  for mot in F1 F2 F3 Shift+F10 ESSAI.QRD ESSAI.CSV horodatage,carre,numero 'zelmorin export' \
    '--format=geojson|csv|tableur|svg' TERM LANG loadkeys '128+n' '-C' Ctrl+L; do
    case $mot in Shift+F10) [ "${page##*:}" = NOM ] && mot=Maj+F10 ;; esac
    grep -qF -- "$mot" <<<"$texte" || echec "$f ne parle pas de « $mot »"
  done
  for statut in 0 1 2 3; do
    grep -qE "^       $statut  " <<<"$texte" || echec "$f : code de retour $statut absent"
  done
done

d=$dest/usr/share/applications/zelmorin.desktop
desktop-file-validate "$d" || echec "$d"
grep -qx 'Terminal=true' "$d" || echec "Terminal=true"
grep -qx 'Exec=zelmorin' "$d" || echec "Exec"
echo "installation : tout est en place"
