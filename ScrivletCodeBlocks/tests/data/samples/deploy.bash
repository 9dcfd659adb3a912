#!/usr/bin/env bash
set -euo pipefail
readonly target="${1:-/srv/app}"
for file in ./*.tar.gz; do
  if [[ -f "$file" ]]; then
    tar -xzf "$file" -C "$target" && echo "unpacked $(basename "$file")"
  fi
done
case "$2" in
  start) systemctl start app ;;
  *) echo "usage: $0 <dir> start" >&2; exit 2 ;;
esac
