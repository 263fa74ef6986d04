#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the scripts need,
# when some are missing.  Uses sudo only when not run as root.  The sample
# BBS uses the archivers (zip, unzip, arj, lha from lhasa) and the virus
# scanner clamscan (clamav) the way a Linux sysop would configure them.  The
# fuzz harnesses (scripts/fuzz.sh) need clang, the libFuzzer and sanitizer
# runtimes of libclang-rt-dev, and llvm for llvm-symbolizer.
set -euo pipefail

packages=(cmake make g++ libgtest-dev libgmock-dev libncurses-dev tmux zip unzip arj lhasa clamav
          clang libclang-rt-dev llvm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
