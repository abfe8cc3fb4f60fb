#!/bin/bash
# game-installer-try: installs a game from a medium the packer laid out with the installer of its
# Linux edition, in this terminal, as a player would: the medium on its drive letter (A: for
# install, D: for cdinstall), a scratch folder as drive C:, and a listing of what landed there.
set -uo pipefail

program_name=${0##*/}
usage() {
  cat <<USAGE
usage: $program_name [--drive-c DIR] [--language CODE] MEDIUM
Installs the game from MEDIUM with the Linux edition of its installer, in this terminal, as a
player would, and lists what landed on drive C:. MEDIUM is what the packer wrote: a floppy
disk's folder, the parent of the disk folders disk1/, disk2/, ..., the one folder, a CD folder
or a CD's ISO 9660 image (mounted with fuseiso). The medium is drive A: for install and D: for
cdinstall (DOSDRIVES); the disks of a floppy set are read from one folder, where each disk
prompt still comes and a key goes on.

  -c, --drive-c DIR    drive C:, where the game lands (made when missing; default: a new
                       folder in \$TMPDIR or /tmp, named when the try starts)
  -l, --language CODE  the catalogue's language: ENG, FRE, GER, ITA, SPA
  -h, --help           show this text

The exit status is the installer's (0: it ended, installed or not; 1: Esc on the first screen),
or 2 when the command line is malformed or MEDIUM holds nothing this command can try.
USAGE
}

refuse() {
  echo "$program_name: $*" >&2
  exit 2
}

drive_c= language=
while [ $# -gt 0 ]; do
  case $1 in
    -h | --help) usage; exit 0 ;;
    -c | --drive-c) [ $# -ge 2 ] || refuse "$1 needs a folder"; drive_c=$2; shift 2 ;;
    --drive-c=*) drive_c=${1#*=}; shift ;;
    -l | --language) [ $# -ge 2 ] || refuse "$1 needs a language code"; language=$2; shift 2 ;;
    --language=*) language=${1#*=}; shift ;;
    --) shift; break ;;
    -*) refuse "unknown option $1 ($program_name --help lists them)" ;;
    *) break ;;
  esac
done
[ $# -eq 1 ] || refuse "give one medium: $program_name [options] MEDIUM ($program_name --help)"
medium=$1
if [ -n "$language" ] && ! [[ $language =~ ^[A-Za-z]{3}$ ]]; then
  refuse "\"$language\" is no language code: ENG, FRE, GER, ITA or SPA"
fi
[ -e "$medium" ] || refuse "$medium: no such folder or image"

scratch=
mounted=
cleanup() {
  if [ -n "$mounted" ]; then
    fusermount -u "$mounted" 2>/dev/null || umount "$mounted" 2>/dev/null
  fi
  [ -z "$scratch" ] || rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
new_scratch() {
  [ -n "$scratch" ] || scratch=$(mktemp -d "${TMPDIR:-/tmp}/game-installer-try.XXXXXX") ||
    refuse "cannot make a scratch folder in ${TMPDIR:-/tmp}"
}

# The file in `folder` named `name` in any case, as the installer's drives match names.
find_named() {
  find "$1" -maxdepth 1 -mindepth 1 -iname "$2" -print -quit 2>/dev/null
}

# The disks of a floppy set in one folder: disk 1's files and every disk's volumes, hard-linked
# where the file system allows.
gather_disks() {
  local parent=$1 disk n=1
  new_scratch
  mkdir -p "$scratch/medium"
  cp -pl "$parent/disk1/"* "$scratch/medium/" 2>/dev/null || cp -p "$parent/disk1/"* "$scratch/medium/" ||
    refuse "cannot copy the files of $parent/disk1/"
  while disk=$(find_named "$parent" "disk$((n + 1))") && [ -n "$disk" ] && [ -d "$disk" ]; do
    n=$((n + 1))
    cp -pl "$disk/"* "$scratch/medium/" 2>/dev/null || cp -p "$disk/"* "$scratch/medium/" ||
      refuse "cannot copy the files of $disk/"
  done
  echo "The $n disks of $parent are read from one folder: each disk prompt still comes, and a key goes on."
  folder=$scratch/medium
}

folder=
if [ -f "$medium" ]; then
  if [ "$(dd if="$medium" bs=1 skip=32769 count=5 2>/dev/null)" != CD001 ]; then
    refuse "$medium is no CD image (ISO 9660): give the medium's folder, or the image the packer's --iso wrote"
  fi
  command -v fuseiso >/dev/null ||
    refuse "mounting the image $medium needs fuseiso (Debian's package fuseiso); or try the CD's folder"
  new_scratch
  mkdir -p "$scratch/cd"
  fuseiso "$medium" "$scratch/cd" 2>"$scratch/fuseiso.err" ||
    refuse "fuseiso cannot mount $medium: $(tr '\n' ' ' <"$scratch/fuseiso.err")"
  mounted=$scratch/cd
  folder=$mounted
elif [ -d "$medium" ]; then
  folder=$medium
  base=${medium%/}
  base=${base##*/}
  # A disk of a set, given alone: the set is read with its other disks.
  if [[ ${base,,} =~ ^disk[0-9]+$ ]] && [ -d "$medium/../disk1" ] && [ -d "$medium/../disk2" ]; then
    gather_disks "$(cd "$medium/.." && pwd)"
  elif [ -z "$(find_named "$medium" install)$(find_named "$medium" cdinstall)" ] &&
    [ -d "$(find_named "$medium" disk1)" ]; then
    gather_disks "$(cd "$medium" && pwd)"
  fi
else
  refuse "$medium is neither a folder nor an image"
fi
folder=$(cd "$folder" && pwd)

program=$(find_named "$folder" install) letter=A
if [ -z "$program" ]; then
  program=$(find_named "$folder" cdinstall) letter=D
fi
if [ -z "$program" ]; then
  dos=$(find_named "$folder" INSTALL.COM)$(find_named "$folder" CDINSTAL.COM)
  if [ -n "$dos" ]; then
    refuse "$medium holds the DOS edition (${dos##*/}): try it under DOSBox (man game-installer-try)"
  fi
  refuse "$medium holds no installer (install or cdinstall): is it a medium the packer wrote?"
fi
[ -x "$program" ] ||
  refuse "$program cannot be run: it has no execute bits (an image without Rock Ridge names?)"

if [ -z "$drive_c" ]; then
  drive_c=$(mktemp -d "${TMPDIR:-/tmp}/game-installer-try-c.XXXXXX") ||
    refuse "cannot make a folder for drive C: in ${TMPDIR:-/tmp}"
else
  mkdir -p "$drive_c" || refuse "cannot make drive C: $drive_c"
fi
drive_c=$(cd "$drive_c" && pwd)
shown=$folder
[ -z "$mounted" ] || shown="the image $medium, mounted on $folder"
echo "Drive $letter: is $shown; drive C: is $drive_c. Starting ${program##*/}..."

status=0
(cd "$drive_c" && DOSDRIVES="$letter=$folder;C=$drive_c" "$program" ${language:+"$language"}) ||
  status=$?

echo
echo "The installer ended with exit code $status. Drive C: ($drive_c) now holds:"
landed=$(cd "$drive_c" && find . -mindepth 1 \( -type d -printf '         -  %P/\n' -o -printf '%10s  %P\n' \) |
  sort -k2)
if [ -n "$landed" ]; then
  sed 's/^/  /' <<<"$landed"
else
  echo "  nothing"
fi
exit "$status"
