#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the application need.
# Safe to run again: packages already present are skipped, so a second run is quick.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev libssl-dev libre2-dev nlohmann-json3-dev libmodest-dev
  libpugixml-dev libzip-dev zlib1g-dev libzstd-dev libc-ares-dev libssh-dev libdtl-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libcpp-httplib-dev libjemalloc-dev
  xvfb xauth webkit2gtk-driver
  libreoffice-calc-nogui python3-openpyxl
  libreoffice-writer-nogui poppler-utils python3-docx
  chromium
  clang libclang-rt-14-dev
  openssh-server python3-pyftpdlib
  python3-fonttools python3-brotli fonts-dejavu-core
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
  # The SSH and FTP servers are only started by the tests, as children on loopback: keep the
  # package scripts from starting their system services.
  policy=/usr/sbin/policy-rc.d
  made_policy=0
  if [[ ! -e $policy ]]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee "$policy" >/dev/null
    "${sudo_cmd[@]}" chmod 755 "$policy"
    made_policy=1
  fi
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  if ((made_policy)); then "${sudo_cmd[@]}" rm -f "$policy"; fi
fi

# Node and npm for the page's build step and the browser tests; Debian's only when none is there.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends nodejs npm
fi

# The page's npm packages (3-D library, interface font, browser driver), pinned by the lockfile.
repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# npm's own record of what it installed lists the same packages as the lockfile, less the root.
npm_in_step() {
  node -e '
    const fs = require("fs");
    const pkgs = (f) => { const p = { ...JSON.parse(fs.readFileSync(f, "utf8")).packages }; delete p[""]; return JSON.stringify(p); };
    try { process.exit(pkgs(process.argv[1]) === pkgs(process.argv[2]) ? 0 : 1); } catch { process.exit(1); }
  ' "$repo_root/package-lock.json" "$repo_root/node_modules/.package-lock.json"
}
if ! npm_in_step; then
  echo "install-deps: npm ci"
  (cd "$repo_root" && npm ci --no-audit --no-fund)
fi
