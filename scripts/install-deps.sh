#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need; does nothing
# when everything is present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache git clang-format
  libsqlite3-dev libcurl4-openssl-dev libre2-dev nlohmann-json3-dev
  libfmt-dev libicu-dev libsodium-dev qt6-base-dev qt6-svg-dev
  libgtest-dev libgmock-dev
  python3 python3-numpy ffmpeg yt-dlp espeak-ng sox xvfb xauth minisign imagemagick fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
