#!/usr/bin/env bash
# How CTest runs a Windows test program: under Wine. Wine now and then fails
# to start a process, which then ends at once, failing, without a word of
# its own (nothing on its outputs but Wine's). Such a start is tried again,
# twice; when Wine never starts it, 77, which CTest reports as skipped. Any
# other end, a failure included, is the program's, passed on at once.
#   lancer_wine.sh PROGRAMME.exe [ARGUMENTS...]
set -uo pipefail
travail=$(mktemp -d)
trap 'rm -rf "$travail"' EXIT
for essai in 1 2 3; do
  wine "$@" >"$travail/sortie" 2>"$travail/erreurs"
  statut=$?
  cat "$travail/sortie"
  cat "$travail/erreurs" >&2
  # The program said something, or ended well: it ran.
  if [ "$statut" = 0 ] || [ -s "$travail/sortie" ] || grep -qv '^wine' "$travail/erreurs"; then
    exit "$statut"
  fi
  echo "lancer_wine : Wine n'a pas démarré $1 (statut $statut, essai $essai)" >&2
done
exit 77
