#!/usr/bin/env bash
# Installs what the build, the tests and the run need on Debian 12, and only
# what is missing, so that a second run costs nothing.
set -euo pipefail

packages=(
  build-essential clang cmake ninja-build ccache pkg-config git
  qt6-base-dev qt6-websockets-dev
  qcoro-qt6-dev libsqlite3-dev libicu-dev libgl-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
