#!/bin/sh
# A command interpreter for the signal tests, named by COMSPEC. The installer runs it as
# "/C temp -d -o > temp.log" in the install directory; it starts the member there, stops it
# while it is writing a file (the unpacker writes each file under a name of its own, .unpack-*,
# until the file is whole), writes "<own pid> <member's pid> <state>" into the file that
# E2E_INTERPRETER_MARKER names and waits for ever, with a grandchild besides. The test then ends
# the installer by a signal, which must take all of them along.
marker=${E2E_INTERPRETER_MARKER:?}
echo "$$" > "$marker.started"

member=
for name in *; do
  case $name in [Tt][Ee][Mm][Pp].[Ee][Xx][Ee]) member=$name ;; esac
done
chmod u+x "./$member"
"./$member" -d -o > temp.log &
unpacker=$!

alive() {
  read -r stat < "/proc/$1/stat" 2>/dev/null || return 1
  case $stat in *") Z "*) return 1 ;; esac
}

# A stop is delivered after kill returns: only a member seen stopped is looked at.
stop() {
  kill -STOP "$1" 2>/dev/null || return 1
  while read -r stat < "/proc/$1/stat" 2>/dev/null; do
    case $stat in *") T "*|*") t "*|*") Z "*) return 0 ;; esac
  done
  return 1
}

# Its start is let run freely until it holds its own file open to read the archive: a program
# linked with shared libraries (the sanitizers' build) stopped and continued at once through
# the dynamic loader crawls, a syscall a second, and never reaches its first file.
opened_itself() {
  for fd in /proc/"$1"/fd/*; do
    [ "$fd" -ef "./$member" ] && return 0
  done
  return 1
}
while alive "$unpacker" && ! opened_itself "$unpacker"; do :; done

# The member writes a file in a few milliseconds, too short a time to catch by looking while it
# runs: it is let run a moment at a time and looked at while it stands still.
state=ended
stop "$unpacker"
while alive "$unpacker"; do
  for partial in .unpack-* */.unpack-* */*/.unpack-*; do
    if [ -e "$partial" ]; then
      state="stopped-in:$partial"
      break 2
    fi
  done
  kill -CONT "$unpacker"
  stop "$unpacker" || break
done

sleep 600 &
echo "$$ $unpacker $state" > "$marker.part"
mv "$marker.part" "$marker"
wait
