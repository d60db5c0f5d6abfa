#!/usr/bin/env bash
# The package on a machine that has none of the build dependencies: a fresh
# minimal Debian (debootstrap minbase) in a directory. Installs it there with
# apt-get, runs it as a new user in tmux through the README's walkthrough,
# exports its journal, removes it and checks that nothing it installed is
# left behind.
# Needs root, debootstrap, tmux and Debian's package mirror; takes minutes,
# so it is not part of the test suite.
#   machine_propre.sh PACKAGE.deb [ROOT]   (ROOT: a minbase tree to reuse)
set -euo pipefail
deb=$(realpath "$1")
racine=${2:-}
echec() { echo "ÉCHEC : $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || echec "à lancer en root (chroot, debootstrap)"

travail=$(mktemp -d)
finir() {
  tmux -S "$travail/tmux" kill-server 2>/dev/null || true
  umount "$racine/proc" 2>/dev/null || true
  rm -rf "$travail"
}
trap finir EXIT
if [ -z "$racine" ]; then
  racine=$travail/racine
  . /etc/os-release
  echo "debootstrap --variant=minbase $VERSION_CODENAME ..." >&2
  debootstrap --variant=minbase "$VERSION_CODENAME" "$racine" >"$travail/debootstrap.log" 2>&1 ||
    { tail "$travail/debootstrap.log" >&2; echec debootstrap; }
fi
dans() { chroot "$racine" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"; }
cp /etc/resolv.conf "$racine/etc/resolv.conf"
mount -t proc proc "$racine/proc"
cp "$deb" "$racine/tmp/zelmorin.deb"
dans id eleve >/dev/null 2>&1 || dans useradd -m -s /bin/sh eleve
rm -f "$racine/home/eleve/ESSAI.QRD" "$racine/home/eleve/ESSAI.CSV"
liste() {
  chroot "$racine" find / -xdev \( -path /proc -o -path /tmp -o -path /var/cache/apt -o -path /var/lib/apt \
    -o -path /var/lib/dpkg -o -path /var/log -o -path /var/cache/debconf -o -path /home \) -prune -o -print | sort
}

dans apt-get update -qq
dans apt-get install -y /tmp/zelmorin.deb >"$travail/apt.log" 2>&1 || { cat "$travail/apt.log" >&2; echec apt-get install; }
grep -E '^Need to get|^After this|NEW packages' -A1 "$travail/apt.log" || true
dans dpkg -L zelmorin | sort >"$travail/fichiers"
liste >"$travail/installe"

# The walkthrough as the new user, in an 80 x 25 tmux.
tmux -S "$travail/tmux" -f /dev/null new-session -d -s z -x 80 -y 25 \
  "chroot --userspec=eleve:eleve '$racine' env -i HOME=/home/eleve PATH=/usr/bin:/bin TERM=xterm-256color \
   LANG=C.UTF-8 sh -c 'cd && command -v zelmorin && zelmorin --version && zelmorin; echo statut=\$?; sleep 60'"
ecran() { tmux -S "$travail/tmux" capture-pane -p -t z; }
attendre() {
  for _ in $(seq 100); do ecran | grep -qF -- "$1" && return; sleep 0.1; done
  ecran >&2
  echec "« $1 » n'est jamais venu à l'écran"
}
touches() { tmux -S "$travail/tmux" send-keys -t z "$@"; }
attendre "Auteur : VASKORIN"
touches F1; attendre "lettre"; touches C Enter 3 Enter; attendre "Auteur : VASKORIN"
touches F2; attendre "Point"; touches 0 Enter 4 Enter; attendre "Distance entre"
touches Space; attendre "Auteur : VASKORIN"
touches F3; attendre "diagonale"; touches 2.5 Enter 3 Enter tesson Enter; attendre "Coordonnée Y"
ecran | sed -n '17,25p'
touches Escape; attendre "Auteur : VASKORIN"; touches S-F10; attendre "statut="
ecran | grep -E '^/usr/bin/zelmorin$|^zelmorin 2|^statut=' || true
ecran | grep -qx 'statut=0' || echec "statut de sortie"
[ "$(cat "$racine/home/eleve/ESSAI.QRD")" = $'  1,\t 50,\t  0,\t    D5\r' ] || echec "ESSAI.QRD"
tail -n 1 "$racine/home/eleve/ESSAI.CSV" | grep -qE $',D5,1,50,0,tesson,C,3,0,4,2\\.5,3,3\\.500,4\\.000,[0-9a-f-]{36},,,,,,,\r$' ||
  echec "ESSAI.CSV"
# The season's journal exported from elsewhere, by -C.
export_csv=$(chroot --userspec=eleve:eleve "$racine" env -i HOME=/home/eleve PATH=/usr/bin:/bin \
  sh -c 'cd / && zelmorin -C /home/eleve export --format=csv --station=poste-1') || echec "zelmorin export"
grep -qE $',D5,1,50,0,tesson,.*,poste-1,3\\.500,4\\.000,\r$' <<<"$export_csv" ||
  echec "zelmorin export :"$'\n'"$export_csv"
echo "export : $(wc -l <<<"$export_csv") lignes"

dans apt-get remove -y zelmorin >"$travail/apt.log" 2>&1 || { cat "$travail/apt.log" >&2; echec apt-get remove; }
liste >"$travail/retire"
dans dpkg -s zelmorin >/dev/null 2>&1 && echec "zelmorin encore connu de dpkg"
nouveaux=$(comm -13 "$travail/installe" "$travail/retire")
[ -z "$nouveaux" ] || echec "apparus au retrait :"$'\n'"$nouveaux"
# Everything that went is the package's, and everything of the package that
# stays is a directory other packages share.
partis=$(comm -23 "$travail/installe" "$travail/retire")
[ -z "$(comm -23 <(echo "$partis") "$travail/fichiers")" ] || echec "partis sans être du paquet"
for reste in $(comm -23 "$travail/fichiers" <(echo "$partis")); do
  [ -d "$racine$reste" ] || echec "laissé : $reste"
done
echo "machine propre : installé, lancé par eleve, retiré ; $(echo "$partis" | wc -l) chemins partis, rien de laissé"
