#!/usr/bin/env bash
# The small drive of the full-disk tests: a 20 MB tmpfs mounted on a folder
# of the build and mapped as the Wine drive P: (a link in the prefix's
# dosdevices), or taken away again.
#   small-drive.sh mount|unmount MOUNT_FOLDER WINE_PREFIX
# Mounting needs the right to mount (root); where that is missing, the
# drive is not made, the reason is written to MOUNT_FOLDER.reason, and the
# tests that need it skip with that reason. Never fails the setup.
set -u
action=$1 folder=$2 prefix=$3
link=$prefix/dosdevices/p:
case $action in
mount)
  rm -f "$folder.reason"
  mkdir -p "$folder" "$prefix/dosdevices"
  mountpoint -q "$folder" && umount "$folder" 2>/dev/null
  if ! reason=$(mount -t tmpfs -o size=20m,mode=0777 tmpfs "$folder" 2>&1); then
    echo "mounting a 20 MB tmpfs on $folder failed: ${reason:-no reason given} (it needs root)" >"$folder.reason"
    rm -f "$link"
    cat "$folder.reason"
    exit 0
  fi
  ln -sfn "$folder" "$link"
  echo "P: is a 20 MB tmpfs at $folder"
  ;;
unmount)
  rm -f "$link"
  mountpoint -q "$folder" && umount "$folder"
  exit 0
  ;;
esac
