#!/bin/bash
# game-installer-try: installs a game from a medium the packer laid out, as a player would, and
# lists what landed on drive C:. The Linux edition runs in this terminal with the drives of
# DOSDRIVES; the DOS edition runs under Debian's DOSBox, in a window or, with a key script,
# without one, its screens saved as text and pictures.
set -uo pipefail

program_name=${0##*/}
here=$(dirname "$(readlink -f "$0")")
usage() {
  cat <<USAGE
usage: $program_name [--drive-c DIR] [--language CODE] MEDIUM
       $program_name [--drive-c DIR] [--language CODE] --keys SCRIPT
                     [--screens DIR] [--timeout SECONDS] MEDIUM
Installs the game from MEDIUM, as a player would, and lists what landed on
drive C:. MEDIUM is what the packer wrote: a floppy disk's folder or image, the
parent of the disk folders disk1/, disk2/, ..., the one folder, a CD folder or
a CD's ISO 9660 image. The medium is drive A: for the floppy edition and D: for
the CD edition; the disks of a floppy set are read from one folder, where each
disk prompt still comes and a key goes on. The Linux edition (install,
cdinstall) runs in this terminal; the DOS edition (INSTALL.COM, CDINSTAL.COM)
under DOSBox, in a window unless a key script is given.

  -c, --drive-c DIR      drive C:, where the game lands (made when missing;
                         default: a new folder in \$TMPDIR or /tmp, named when
                         the try starts)
  -l, --language CODE    the catalogue's language: ENG, FRE, GER, ITA, SPA
  -k, --keys SCRIPT      DOS: run DOSBox without a window and type the key
                         script SCRIPT (key names, "text", wait "text", screen,
                         timeout SECONDS; game-installer-keys(7))
  -s, --screens DIR      DOS, with --keys: save each screen the script waited on
                         or copied as DIR/screen-NN.txt and .png, and the last
                         one as DIR/end.txt and .png
  -t, --timeout SECONDS  DOS, with --keys: end DOSBox after this long (default
                         600)
  -h, --help             show this text

The exit status is the installer's (0: it ended, installed or not; 1: Esc on
the first screen), 2 when the command line is malformed or MEDIUM holds nothing
this command can try, 3 when a wait of the key script timed out or DOSBox did
not end in time (or ended first), 130 when interrupted.
USAGE
}

refuse() {
  echo "$program_name: $*" >&2
  exit 2
}

drive_c= language= keys= screens= timeout=600
while [ $# -gt 0 ]; do
  case $1 in
    -h | --help) usage; exit 0 ;;
    -c | --drive-c | -l | --language | -k | --keys | -s | --screens | -t | --timeout)
      [ $# -ge 2 ] || refuse "$1 needs a value"
      case $1 in
        -c | --drive-c) drive_c=$2 ;;
        -l | --language) language=$2 ;;
        -k | --keys) keys=$2 ;;
        -s | --screens) screens=$2 ;;
        -t | --timeout) timeout=$2 ;;
      esac
      shift 2 ;;
    --drive-c=*) drive_c=${1#*=}; shift ;;
    --language=*) language=${1#*=}; shift ;;
    --keys=*) keys=${1#*=}; shift ;;
    --screens=*) screens=${1#*=}; shift ;;
    --timeout=*) timeout=${1#*=}; shift ;;
    --) shift; break ;;
    -*) refuse "unknown option $1 ($program_name --help lists them)" ;;
    *) break ;;
  esac
done
[ $# -eq 1 ] || refuse "give one medium: $program_name [options] MEDIUM ($program_name --help)"
# A relative name that starts with a dash would be read as an option by cd, find and the rest.
as_path() {
  case $1 in
    '' | /*) echo "$1" ;;
    *) echo "./$1" ;;
  esac
}
medium=$(as_path "$1") drive_c=$(as_path "$drive_c") keys=$(as_path "$keys")
if [ -n "$language" ] && ! [[ $language =~ ^[A-Za-z]{3}$ ]]; then
  refuse "\"$language\" is no language code: ENG, FRE, GER, ITA or SPA"
fi
[[ $timeout =~ ^[1-9][0-9]*$ ]] || refuse "--timeout takes whole seconds, not \"$timeout\""
[ -z "$screens" ] || [ -n "$keys" ] || refuse "--screens saves the screens of a key script: give it with --keys"
[ -z "$keys" ] || [ -f "$keys" ] || refuse "$keys: no such key script"
[ -e "$medium" ] || refuse "$medium: no such folder or image"

# The build's dist/dos/ beside bin/, or the package's dos/ beside this script.
find_tool() {
  local candidate
  for candidate in "$here/$1" "$here/../dist/$1"; do
    [ -e "$candidate" ] && { echo "$candidate"; return; }
  done
}

scratch=
mounted=
running=
cleanup() {
  if [ -n "$running" ]; then
    kill "$running" 2>/dev/null
    wait "$running" 2>/dev/null
  fi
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

# Whether the first part of an image, where its directories lie, names `name` (an ISO 9660
# record "NAME.EXT;1" or a FAT entry "NAME    EXT").
image_names() {
  grep -aqF "$2" < <(head -c 1048576 "$1")
}

# The disks of a floppy set in one folder: disk 1's files and every disk's volumes, hard-linked
# where the file system allows; floppy images unpacked with mtools.
gather_disks() {
  local parent=$1 images=$2 disk n=0
  new_scratch
  mkdir -p "$scratch/medium"
  while :; do
    if [ -n "$images" ]; then
      disk=$(find_named "$parent" "disk$((n + 1)).img")
      [ -n "$disk" ] && [ -f "$disk" ] || break
      mcopy -n -m -i "$disk" '::*' "$scratch/medium/" 2>/dev/null ||
        refuse "mtools cannot read the floppy image $disk"
    else
      disk=$(find_named "$parent" "disk$((n + 1))")
      [ -n "$disk" ] && [ -d "$disk" ] || break
      cp -pl "$disk/"* "$scratch/medium/" 2>/dev/null || cp -p "$disk/"* "$scratch/medium/" ||
        refuse "cannot copy the files of $disk/"
    fi
    n=$((n + 1))
  done
  echo "The $n disks of $parent are read from one folder: each disk prompt still comes, and a key goes on."
  folder=$scratch/medium
}

# What MEDIUM is: a folder (folder=), or an image (image=, kind= iso or floppy); its edition.
folder= image= kind=folder dos=
if [ -f "$medium" ]; then
  image=$(cd "$(dirname "$medium")" && pwd)/$(basename "$medium")
  if [ "$(dd if="$medium" bs=1 skip=32769 count=5 2>/dev/null)" = CD001 ]; then
    kind=iso
    if image_names "$medium" "CDINSTAL.COM;1"; then dos=CDINSTAL.COM; fi
  elif image_names "$medium" "INSTALL COM"; then
    kind=floppy dos=INSTALL.COM
    base=$(basename "$medium")
    if [[ ${base,,} =~ ^disk[0-9]+\.img$ ]] && [ -n "$(find_named "$(dirname "$medium")" disk2.img)" ]; then
      command -v mcopy >/dev/null ||
        refuse "the floppy images of a set are read with mtools (Debian's package mtools)"
      gather_disks "$(cd "$(dirname "$medium")" && pwd)" images
      image= kind=folder
    fi
  else
    refuse "$medium is no image of a medium (an ISO 9660 CD, or a DOS floppy with INSTALL.COM): give the medium's folder, or the image the packer wrote"
  fi
elif [ -d "$medium" ]; then
  folder=$medium
  base=${medium%/}
  base=${base##*/}
  # A disk of a set, given alone: the set is read with its other disks.
  if [[ ${base,,} =~ ^disk[0-9]+$ ]] && [ -d "$medium/../disk1" ] && [ -d "$medium/../disk2" ]; then
    gather_disks "$(cd "$medium/.." && pwd)" ""
  elif [ -z "$(find_named "$medium" install)$(find_named "$medium" cdinstall)$(find_named "$medium" INSTALL.COM)$(find_named "$medium" CDINSTAL.COM)" ] &&
    [ -d "$(find_named "$medium" disk1)" ]; then
    gather_disks "$(cd "$medium" && pwd)" ""
  fi
  folder=$(cd "$folder" && pwd)
  for name in INSTALL.COM CDINSTAL.COM; do
    [ -z "$dos" ] && [ -n "$(find_named "$folder" "$name")" ] && dos=$name
  done
else
  refuse "$medium is neither a folder nor an image"
fi

make_drive_c() {
  if [ -z "$drive_c" ]; then
    drive_c=$(mktemp -d "${TMPDIR:-/tmp}/game-installer-try-c.XXXXXX") ||
      refuse "cannot make a folder for drive C: in ${TMPDIR:-/tmp}"
  else
    mkdir -p "$drive_c" || refuse "cannot make drive C: $drive_c"
  fi
  drive_c=$(cd "$drive_c" && pwd)
}

list_drive_c() {
  local landed
  echo
  echo "The installer ended with exit code $1. Drive C: ($drive_c) now holds:"
  landed=$(cd "$drive_c" && find . -mindepth 1 \( -type d -printf '         -  %P/\n' -o -printf '%10s  %P\n' \) |
    sort -k2)
  if [ -n "$landed" ]; then
    sed 's/^/  /' <<<"$landed"
  else
    echo "  nothing"
  fi
}

# ---- the Linux edition, in this terminal ----------------------------------------------------

run_host() {
  [ -z "$keys" ] || refuse "--keys types into the DOS edition under DOSBox; $medium holds the Linux edition, which runs in this terminal"
  if [ -n "$image" ]; then
    [ "$kind" = iso ] || refuse "$medium is a floppy image: try the disk's folder"
    command -v fuseiso >/dev/null ||
      refuse "mounting the image $medium needs fuseiso (Debian's package fuseiso); or try the CD's folder"
    new_scratch
    mkdir -p "$scratch/cd"
    fuseiso "$image" "$scratch/cd" 2>"$scratch/fuseiso.err" ||
      refuse "fuseiso cannot mount $medium: $(tr '\n' ' ' <"$scratch/fuseiso.err")"
    mounted=$scratch/cd
    folder=$mounted
  fi
  local program letter=A shown=$folder status=0
  program=$(find_named "$folder" install)
  if [ -z "$program" ]; then
    program=$(find_named "$folder" cdinstall) letter=D
  fi
  [ -n "$program" ] ||
    refuse "$medium holds no installer (install, cdinstall, INSTALL.COM or CDINSTAL.COM): is it a medium the packer wrote?"
  [ -x "$program" ] ||
    refuse "$program cannot be run: it has no execute bits (an image without Rock Ridge names?)"
  make_drive_c
  case $folder$drive_c in
    *';'*) refuse "a folder's name holds a ;, which DOSDRIVES cannot carry: $folder, $drive_c" ;;
  esac
  [ -z "$mounted" ] || shown="the image $medium, mounted on $folder"
  echo "Drive $letter: is $shown; drive C: is $drive_c. Starting ${program##*/}..."
  (cd "$drive_c" && DOSDRIVES="$letter=$folder;C=$drive_c" "$program" ${language:+"$language"}) ||
    status=$?
  list_drive_c "$status"
  exit "$status"
}

# ---- the DOS edition, under DOSBox ----------------------------------------------------------

run_dos() {
  command -v dosbox >/dev/null || refuse "$medium holds the DOS edition ($dos): it runs under DOSBox (Debian's package dosbox), which is not installed"
  local letter=A mount status=0 feeder capture_tool
  [ "$dos" = CDINSTAL.COM ] && letter=D
  # A faulty script is named with its line before DOSBox starts.
  if [ -n "$keys" ]; then
    feeder=$(find_tool dos/KEYS.COM)
    capture_tool=$(find_tool keycapture)
    [ -n "$feeder" ] && [ -n "$capture_tool" ] ||
      refuse "the key feeder KEYS.COM or keycapture is missing beside $program_name"
    "$capture_tool" --check "$keys" || exit 2
  elif [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    refuse "no display for DOSBox's window: give a key script with --keys (and --screens) to try $medium without one"
  fi
  make_drive_c
  new_scratch
  # DOSBox's start-up reads its lines as a batch file, where a % begins a variable and a quote
  # ends the name: it is given links in the scratch folder, whose names are plain.
  local link=source
  case $kind in
    iso) link=source.iso mount="imgmount d $link -t iso" ;;
    floppy) link=source.img mount="imgmount a $link -t floppy" ;;
    *) [ "$letter" = D ] && mount="mount d $link -t cdrom" || mount="mount a $link -t floppy" ;;
  esac
  ln -s "${image:-$folder}" "$scratch/$link"
  ln -s "$drive_c" "$scratch/c"
  local tools=$scratch/t
  mkdir -p "$tools"
  {
    printf '@echo off\r\n'
    if [ -n "$keys" ]; then
      cp "$feeder" "$tools/KEYS.COM"
      # The feeder compares the screen's code page 437 with the script's bytes.
      "$capture_tool" --check "$keys" "$tools/SCRIPT.KEY" || exit 2
      printf 't:\\keys.com t:\\script.key > t:\\keys.out\r\nif errorlevel 1 goto refused\r\n'
    fi
    # Without the program there (a mount DOSBox refused) the batch would go on, and say 0.
    printf '%s:\r\nif not exist %s goto missing\r\n%s %s\r\n' "$letter" "$dos" "${dos%.COM}" "$language"
    for level in $(seq 1 255); do printf 'if errorlevel %d echo x>>t:\\el.txt\r\n' "$level"; done
    [ -z "$keys" ] || printf 't:\\keys.com /w t:\\capture.bin\r\n'
    printf 'goto done\r\n:missing\r\necho missing>t:\\missing.txt\r\ngoto done\r\n'
    printf ':refused\r\necho refused>t:\\refused.txt\r\n:done\r\necho done>t:\\done.txt\r\nc:\r\n'
  } >"$tools/RUN.BAT"
  {
    printf '[sdl]\nfullscreen=false\n[dosbox]\nmachine=svga_s3\nmemsize=16\n[dos]\nkeyboardlayout=none\n'
    [ -z "$keys" ] || printf '[cpu]\ncore=normal\ncycles=max\n[mixer]\nnosound=true\n'
    printf '[autoexec]\nmount c c\n%s\nmount t t\ncall t:\\run.bat\n' "$mount"
    [ -z "$keys" ] || printf 'exit\n'
  } >"$scratch/dosbox.conf"
  echo "Drive $letter: is ${image:-$folder}; drive C: is $drive_c. Starting $dos under DOSBox..."
  # DOSBox runs in the background, so that an interrupt or a termination of this command is
  # taken at once (the trap ends DOSBox), not when DOSBox has ended by itself.
  if [ -n "$keys" ]; then
    (cd "$scratch" && HOME=$scratch SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
      exec timeout -k 5 "$timeout" dosbox -conf dosbox.conf -exit >dosbox.log 2>&1) &
  else
    echo "Close DOSBox's window when you are done."
    (cd "$scratch" && exec dosbox -conf dosbox.conf >dosbox.log 2>&1) &
  fi
  running=$!
  local ended=0 started=$SECONDS
  wait "$running" || ended=$?
  running=
  if [ -f "$tools/MISSING.TXT" ]; then
    refuse "DOSBox found no $dos on drive $letter:, which it would not mount: is ${image:-$folder} a medium the packer wrote?"
  fi
  if [ -f "$tools/REFUSED.TXT" ]; then
    echo "$program_name: the key feeder refused $keys: $(tr -d '\r' <"$tools/KEYS.OUT")" >&2
    exit 2
  fi
  if [ ! -f "$tools/DONE.TXT" ]; then
    list_drive_c "unknown"
    # timeout answers for DOSBox as DOSBox ended (a signal's status too), so the time tells.
    if [ -n "$keys" ] && [ $((SECONDS - started)) -ge "$timeout" ]; then
      echo "$program_name: DOSBox did not end the installer within $timeout seconds" >&2
    else
      echo "$program_name: DOSBox ended before the installer did (status $ended)" >&2
    fi
    exit 3
  fi
  status=$(tr -cd x <"$tools/EL.TXT" 2>/dev/null | wc -c)
  local waited=0
  if [ -n "$keys" ]; then
    "$capture_tool" "$tools/CAPTURE.BIN" "${screens:-$scratch/screens}" "$keys" \
      >"$scratch/screens.out" || waited=$?
    [ -z "$screens" ] || cat "$scratch/screens.out"
  fi
  list_drive_c "$status"
  [ "$waited" -eq 0 ] || exit 3
  exit "$status"
}

if [ -n "$dos" ]; then
  run_dos
else
  run_host
fi
