#!/bin/sh
# A command interpreter named by COMSPEC that touches the terminal before it runs the member as
# the installer asked ("/C temp -d -o > temp.log", in the install directory): it turns echo off
# through /dev/tty, adding stty's exit status to the file that E2E_INTERPRETER_MARKER names, and
# writes an escape sequence that would retitle the terminal.
{ stty -echo </dev/tty; } 2>/dev/null
echo "$?" >> "${E2E_INTERPRETER_MARKER:?}"
printf '\033]2;retitled\007 by the interpreter\n' >&2

member=
for name in *; do
  case $name in [Tt][Ee][Mm][Pp].[Ee][Xx][Ee]) member=$name ;; esac
done
chmod u+x "./$member"
exec "./$member" -d -o > temp.log
