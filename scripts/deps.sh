#!/usr/bin/env bash
# Installs the Debian packages the build and its tests need, when any is
# missing: binutils for the independent check of vof2obj's objects (ld with
# its pe-i386 emulation), emacs-nox for the editor interface's tests.
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libffi-dev libedit-dev clang libclang-rt-14-dev swi-prolog-nox emacs-nox binutils)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
