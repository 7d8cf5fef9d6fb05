#!/usr/bin/env bash
# Installs what the browser test of the report page needs: Debian's chromium, node and npm,
# and the pinned plotly.js and MathJax packages it serves in place of their remote addresses.
# Nothing here downloads a browser build of its own. Run as root; safe to run again.
set -euo pipefail
cd "$(dirname "$0")"
missing=()
[ -x /usr/bin/chromium ] || missing+=(chromium)
command -v node > /dev/null || missing+=(nodejs)
command -v npm > /dev/null || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ ! -f node_modules/plotly.js-dist-min/package.json ] || [ ! -f node_modules/mathjax/MathJax.js ]; then
  npm ci --no-audit --no-fund --ignore-scripts
fi
