#!/usr/bin/env bash
# Redraws the README's pictures, doc/menu.png and doc/resultat.png: the real
# zelmorin in a real xterm (under Xvfb, with the 16 colours of a PC screen),
# its keys typed through tmux, the window saved with xwd.
#   doc/captures.sh [PROGRAM]    (default build/default/zelmorin)
# Needs: xvfb xterm x11-apps tmux imagemagick fonts-dejavu-core.
set -euo pipefail
ici=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
programme=$(realpath "${1:-$ici/../build/default/zelmorin}")
[ -x "$programme" ] || { echo "captures : $programme n'existe pas : construisez-le d'abord (./build.sh test)" >&2; exit 1; }
convert=/usr/bin/convert-im6.q16
[ -x "$convert" ] || convert=/usr/bin/convert
export LC_ALL=C.UTF-8 LANG=C.UTF-8

travail=$(mktemp -d)
pids=()
finir() {
  tmux -S "$travail/tmux" kill-server 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$travail"
}
trap finir EXIT

# Waits until the screen shows a text (at most 10 s).
attendre() {
  for _ in $(seq 100); do
    tmux -S "$travail/tmux" capture-pane -p -t z 2>/dev/null | grep -qF -- "$1" && { sleep 0.5; return; }
    sleep 0.1
  done
  echo "captures : « $1 » n'est jamais venu à l'écran" >&2
  tmux -S "$travail/tmux" capture-pane -p -t z >&2 || true
  exit 1
}
touches() { tmux -S "$travail/tmux" send-keys -t z "$@"; }
photo() {
  xwd -display "$ecran" -id "$(cat "$travail/fenetre")" -silent | "$convert" xwd:- -strip "png:$ici/$1"
  echo "$ici/$1"
}

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$travail/ecran" 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do [ -s "$travail/ecran" ] && break; sleep 0.1; done
ecran=:$(cat "$travail/ecran")

tmux -S "$travail/tmux" -f /dev/null new-session -d -s z -x 80 -y 25 -c "$travail" \
  "TERM=tmux-256color exec '$programme'"
tmux -S "$travail/tmux" set -g status off \; set -s escape-time 0 \; set -g default-terminal tmux-256color

# The PC's palette: DOS colour n is shown as in text mode.
palette=(000000 aa0000 00aa00 aa5500 0000aa aa00aa 00aaaa aaaaaa
  555555 ff5555 55ff55 ffff55 5555ff ff55ff 55ffff ffffff)
ressources=()
for i in "${!palette[@]}"; do ressources+=(-xrm "XTerm*color$i: #${palette[$i]}"); done
xterm -display "$ecran" -geometry 80x25+0+0 -bw 0 -b 0 -fa 'DejaVu Sans Mono' -fs 14 -u8 \
  -tn xterm-256color -bg black -fg '#aaaaaa' +sb "${ressources[@]}" \
  -e sh -c "echo \$WINDOWID > '$travail/fenetre'; exec tmux -S '$travail/tmux' attach -t z" &
pids+=($!)

attendre "Auteur : VASKORIN"
photo menu.png

# The README's walkthrough: origin C3, baseline 0 to 4, a find at 2.5 and 3.
touches F1
attendre "lettre"
touches C Enter 3 Enter
attendre "Auteur : VASKORIN"
touches F2
attendre "Point"
touches 0 Enter 4 Enter
attendre "Distance entre les points"
touches Space
attendre "Auteur : VASKORIN"
touches F3
attendre "diagonale"
touches 2.5 Enter 3 Enter tesson Enter
attendre "Coordonnée Y"
photo resultat.png

touches Escape
attendre "Auteur : VASKORIN"
touches S-F10
