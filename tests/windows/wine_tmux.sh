# What the tests that run a program under Wine in a tmux pane share: sourced
# by them, after they have checked that tmux and wine are there. Sets
# `dossier` (a new temporary directory, removed at exit) and `serveur` (a
# tmux server of its own); the pane the tests use is `essai`.
dossier=$(mktemp -d)
serveur=zelmorin-$$
t() { tmux -L "$serveur" "$@"; }
trap 't kill-server 2>/dev/null; rm -rf "$dossier"' EXIT
export LANG=C.UTF-8 WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
if [ -z "${WINEPREFIX:-}" ]; then
  export WINEPREFIX=$dossier/wine
  wineboot -i >/dev/null 2>&1
fi
# A Windows program under Wine outside tmux, as CTest runs one, through the
# launcher the test names in LANCEUR_WINE: a start Wine failed is tried again
# (lancer_wine.sh), and one that never starts skips the whole test (77), from
# a command substitution too.
ici_wine=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
trap 'exit 77' USR1
sous_wine() {
  bash "$ici_wine/lancer_wine.sh" "${LANCEUR_WINE:?}" "$@"
  local s=$?
  if [ "$s" = 77 ]; then
    echo "Wine ne démarre pas $1 : essai sauté" >&2
    kill -USR1 $$
  fi
  return "$s"
}
echec() {
  echo "ÉCHEC : $*" >&2
  t capture-pane -p -t essai >&2 2>/dev/null
  exit 1
}
# Waits up to $1 tenths of a second for the command that follows to succeed.
attendre() {
  local n=$1
  shift
  for ((i = 0; i < n; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
ecran() { t capture-pane -p -t essai; }
# The Windows name of a Linux path, through the drive Wine maps to /.
windows() { printf 'Z:%s' "${1//\//\\}"; }
montre() { ecran | grep -qF -- "$1"; }
