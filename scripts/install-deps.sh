#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the application need.
# Safe to run again: packages already present are skipped, so a second run is quick.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev libssl-dev libre2-dev nlohmann-json3-dev libmodest-dev
  libpugixml-dev libzip-dev zlib1g-dev libc-ares-dev libssh-dev libdtl-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libcpp-httplib-dev
  xvfb xauth
  libreoffice-calc-nogui python3-openpyxl
  libreoffice-writer-nogui poppler-utils python3-docx
  chromium
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  echo "install-deps: installing ${missing[*]}"
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
