#!/bin/sh
# make DIR [SUB]: a folder in which nobody can create a file, as a program folder under Program Files is
# for a user (root ignores permissions, so for root it is made immutable), with the writable folder
# SUB inside it when named. remove DIR: undone and gone. A machine that allows neither leaves DIR writable; the test that uses it says so.
set -u
dir=$2
unlock() { [ -d "$dir" ] || return 0; chattr -i "$dir" 2>/dev/null; chmod u+w "$dir"; }
case $1 in
  make)
    unlock
    rm -rf "$dir" && mkdir -p "$dir" || exit 1
    if [ -n "${3:-}" ]; then mkdir -p "$dir/$3" || exit 1; fi
    if [ "$(id -u)" -eq 0 ]; then chattr +i "$dir" 2>/dev/null; else chmod a-w "$dir"; fi
    ;;
  remove)
    unlock
    rm -rf "$dir"
    ;;
esac
exit 0
