#!/usr/bin/env bash
# The Windows console back-end under Wine in a tmux pane: the menu's glyphs
# and accents, the blinking word, a wait that Esc gives up, and the PC codes of the keys as the
# pilot writes them; Shift+F10 ends it with status 0.
#   pilote_windows.sh PILOTE.exe
# Skipped (77) without tmux or wine.
set -uo pipefail
pilote=$1
command -v tmux >/dev/null && command -v wine >/dev/null || exit 77

source "$(dirname "${BASH_SOURCE[0]}")/../windows/wine_tmux.sh"

# Wine's console bridge sometimes starts deaf to the terminal (seen with
# `wine cmd` as well): a key that never arrives means a new start.
demarre=false
for essai in 1 2 3; do
  rm -f "$dossier/journal.txt" "$dossier/statut"
  t kill-server 2>/dev/null
  t new-session -d -s essai -x 100 -y 30 \
    "cd '$dossier' && wine '$pilote' journal.txt; echo \$? > statut; sleep 30"
  if attendre 100 montre Quitter; then
    t send-keys -t essai a
    if attendre 15 grep -qx 0061 "$dossier/journal.txt"; then
      demarre=true
      break
    fi
  fi
  echo "démarrage $essai : la console de Wine ne montre pas le menu ou ne lit pas le terminal, nouvel essai" >&2
done
$demarre || echec "le menu ne vient pas, ou aucune touche ne parvient au pilote"

for motif in '╔═══' '═╗' '▀▀▀' 'MIRVO☻' "Nom du carré d'origine" "Distance sur l'axe des ordonnées" \
  'Calculs du carré et des coordonnées'; do
  montre "$motif" || echec "« $motif » n'est pas à l'écran"
done

t send-keys -t essai m
attendre 10 grep -qx 006D "$dossier/journal.txt" || echec "m n'arrive pas"
allume=0 eteint=0
for ((i = 0; i < 12; i++)); do
  if montre CLIGNOTE; then allume=$((allume + 1)); else eteint=$((eteint + 1)); fi
  sleep 0.1
done
((allume > 0 && eteint > 0)) || echec "le mot ne clignote pas (allumé $allume, éteint $eteint sur 12)"

# A wait that Esc gives up, the keys typed before it taken with it.
t send-keys -t essai w
attendre 50 montre "Attente : [Esc] l'abandonne" || echec "w ne montre pas l'attente"
t send-keys -t essai a b Escape
attendre 50 grep -qx abandon "$dossier/journal.txt" || echec "Échap n'abandonne pas l'attente"
plus_la() { ! montre "$1"; }
attendre 20 plus_la "Attente :" || echec "l'attente reste à l'écran"

for k in F1 F2 F3 Escape S-F10; do
  t send-keys -t essai "$k"
  sleep 0.2
done
attendre 50 test -s "$dossier/statut" || echec "Maj+F10 ne termine pas le pilote"
attendu=$'0061\n006D\n0077\nabandon\n3B00\n3C00\n3D00\n011B\n5D00'
[ "$(cat "$dossier/journal.txt")" = "$attendu" ] || echec "codes reçus : $(tr '\n' ' ' <"$dossier/journal.txt")"
[ "$(cat "$dossier/statut")" = 0 ] || echec "statut $(cat "$dossier/statut") au lieu de 0"
exit 0
