#!/usr/bin/env bash
# Installs those of the named Debian packages that are missing (apt-get update first, once, when
# one is); a no-op when all are there. For the cross builds, whose packages the README's test
# command (scripts/deps.sh) leaves out. Package names may carry an architecture (wine32:i386).
set -euo pipefail
missing=()
for p in "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
((${#missing[@]})) || exit 0
echo "installing: ${missing[*]}" >&2
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
apt_get=(apt-get -o DPkg::Lock::Timeout=600)
$sudo "${apt_get[@]}" update -qq
# Through env: sudo would drop the variable from its own environment.
$sudo env DEBIAN_FRONTEND=noninteractive "${apt_get[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
