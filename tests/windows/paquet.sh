#!/usr/bin/env bash
# The zip a Windows user unpacks, checked from Linux and under Wine: its
# folder and files, the texts in CR LF, the LISEZMOI written for Windows,
# the licence as it is, the HTML manual, then the exe: stripped, needing
# only Windows' own DLLs, with the version and the icon that Windows itself
# reads back, and the help given to /?.
#   paquet.sh ZIP LICENSE RESSOURCES.exe OBJDUMP
# Skipped (77) without wine, or when Wine never starts a program.
set -uo pipefail
zip=$(realpath "$1")
licence=$(realpath "$2")
ressources=$(realpath "$3")
objdump=$4
command -v wine >/dev/null || exit 77
ici=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$ici/wine_tmux.sh"

nom=$(basename "$zip" .zip)
attendu="$nom/zelmorin.exe
$nom/LISEZMOI.txt
$nom/zelmorin.html
$nom/LICENSE.txt"
liste=$(cmake -E tar tf "$zip" | sort)
[ "$liste" = "$(sort <<<"$attendu")" ] || echec "le zip contient : $liste"

# Unpacked where a user would: a folder with an accent and a blank.
cible="$dossier/Fouille été 2026"
mkdir -p "$cible"
(cd "$cible" && cmake -E tar xf "$zip") || echec "le zip ne se décompresse pas"
d="$cible/$nom"

# Every line ends in CR LF, none in LF alone.
crlf() { ! LC_ALL=C grep -q $'[^\r]$' "$1" && ! LC_ALL=C grep -qx '' "$1" && [ "$(tail -c 2 "$1" | od -An -c | tr -d ' ')" = '\r\n' ]; }
for f in LISEZMOI.txt LICENSE.txt; do crlf "$d/$f" || echec "$f n'a pas ses fins de ligne CR LF"; done
[ "$(head -c 3 "$d/LISEZMOI.txt" | od -An -tx1 | tr -d ' ')" = efbbbf ] || echec "LISEZMOI.txt sans marque UTF-8"
for mot in apt-get build.sh Debian sudo '](' 'man zelmorin'; do
  ! grep -qF -- "$mot" "$d/LISEZMOI.txt" || echec "LISEZMOI.txt parle de « $mot »"
done
for mot in "Démarrer dans" "-C \"D:\\Fouille été 2026\"" "%ERRORLEVEL%" "zelmorin.exe export" "zelmorin.html" "Maj+F10" \
  "type ESSAI.CSV" "F1, F2, F3, F4, F5, Maj+F10" "  F4  " "  F5  " "profondeur" "--format=coupe" "--zero="; do
  grep -qF -- "$mot" "$d/LISEZMOI.txt" || echec "LISEZMOI.txt ne dit pas « $mot »"
done
cmp -s <(sed 's/$/\r/' "$licence") "$d/LICENSE.txt" || echec "LICENSE.txt n'est pas la licence"
grep -qF '<title>ZELMORIN(1)</title>' "$d/zelmorin.html" && grep -qF '>WINDOWS<' "$d/zelmorin.html" ||
  echec "zelmorin.html n'est pas le manuel"
! grep -q 'href="[^#]' "$d/zelmorin.html" || echec "zelmorin.html renvoie à un fichier que le zip n'a pas"
# The Windows manual, not Linux's (mandoc writes letters beyond ASCII as
# character references).
manuel=$(perl -CS -pe 's/&#x([0-9A-Fa-f]+);/chr(hex $1)/ge' "$d/zelmorin.html")
for mot in "D:\\fouille\\2026" "Ctrl+Pause" "Démarrer dans" "La fenêtre de la console" "LISEZMOI.txt"; do
  grep -qF -- "$mot" <<<"$manuel" || echec "zelmorin.html ne dit pas « $mot »"
done
for mot in loadkeys TSTP terminfo "~/fouille" "n'arrêtent pas" "par le signal" "TERM<"; do
  ! grep -qF -- "$mot" <<<"$manuel" || echec "zelmorin.html parle de « $mot »"
done

# The exe: no debugging sections, its resources, Windows' own DLLs only.
exe="$d/zelmorin.exe"
sections=$("$objdump" -h "$exe")
! grep -q '\.debug' <<<"$sections" || echec "zelmorin.exe garde ses sections de débogage"
grep -q '\.rsrc' <<<"$sections" || echec "zelmorin.exe sans ressources"
# Its resource types, as objdump reads them: icons (3), the icon group (14)
# and the version (16).
types=$("$objdump" -p "$exe" | sed -n '/The .rsrc Resource Directory section/,/^$/p' |
  sed -n 's/^[0-9a-f]\{3\}   Entry: ID: 0x0*\([0-9a-f]*\),.*/\1/p' | tr '\n' ' ')
[ "$types" = "3 e 10 " ] || echec "types de ressources de zelmorin.exe : $types"
# Each filed under French (France), the language its version block says.
langues=$("$objdump" -p "$exe" | sed -n '/The .rsrc Resource Directory section/,/^$/p' |
  sed -n '/Language Table/{n;s/^.*Entry: ID: 0x0*\([0-9a-f]*\),.*/\1/p}' | sort -u)
[ "$langues" = 40c ] || echec "langues des ressources de zelmorin.exe : $langues"
taille=$(stat -c %s "$exe")
[ "$taille" -lt 3000000 ] || echec "zelmorin.exe fait $taille octets"
dll=$("$objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
for x in $dll; do
  case "$x" in
  kernel32.dll | msvcrt.dll | bcrypt.dll | shell32.dll | user32.dll | advapi32.dll | ntdll.dll) ;;
  *) echec "zelmorin.exe demande $x" ;;
  esac
done

# What Windows reads of it: the version's texts and the icon.
lu=$(sous_wine "$ressources" "$(windows "$exe")" | tr -d '\r')
statut=$?
[ "$statut" = 0 ] || echec "ressources illisibles : $lu"
for ligne in "ProductName=zelmorin" "ProductVersion=2.00" "FileVersion=2.00" \
  "FileDescription=zelmorin : place les objets d’une fouille dans leur carré" \
  "LegalCopyright=© 2026 Les auteurs de zelmorin. Licence GNU GPL version 3 ou ultérieure." \
  "OriginalFilename=zelmorin.exe" "Icone=16,24,32,48,64,256" "Icone32=oui"; do
  grep -qxF -- "$ligne" <<<"$lu" || echec "ressources : pas « $ligne » dans : $lu"
done

# /? as Windows programs take it, from the folder the zip made.
aide=$(cd "$d" && sous_wine zelmorin.exe '/?' | tr -d '\r')
statut=$?
[ "$statut" = 0 ] || echec "/? : statut $statut"
[ "$(head -n 1 <<<"$aide")" = "Usage : zelmorin [-C DOSSIER] [--first-number=N] [--help] [--version]" ] || echec "/? : $aide"
grep -qF "zelmorin.html" <<<"$aide" || echec "l'aide ne nomme pas zelmorin.html : $aide"
echo "$lu"
exit 0
