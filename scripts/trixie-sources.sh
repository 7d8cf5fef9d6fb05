#!/usr/bin/env bash
# Sourced by the scripts that build from Debian 13's source packages (as root). Adds a source-only
# entry for trixie on the archive this machine already uses for its own release, so that a mirror
# or proxy set up in apt's sources serves it too.

# The address of the machine's own Debian entry (its release suite, component main), as apt reads
# it from deb822 .sources files or one-line .list files.
debian_archive_address() {
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || { echo "no release codename in /etc/os-release" >&2; return 1; }
  local address
  address=$(apt-get indextargets --no-release-info \
              --format '$(TARGET_OF) $(RELEASE) $(COMPONENT) $(REPO_URI)' |
            awk -v suite="$codename" '$1 ~ /^deb(-src)?$/ && $2 == suite && $3 == "main" {print $4; exit}')
  [ -n "$address" ] || {
    echo "apt's sources have no entry for Debian $codename (main) to take the archive address from" >&2
    return 1
  }
  echo "$address"
}

# Writes the entry (again, when the archive address changed) and refreshes apt's lists then.
ensure_trixie_sources() {
  local list=/etc/apt/sources.list.d/zelm-trixie-src.sources address entry
  address=$(debian_archive_address) || return 1
  entry=$(printf '%s\n' '# Source packages only: no binary package of Debian 13 comes through this entry.' \
    'Types: deb-src' "URIs: $address" 'Suites: trixie' 'Components: main' \
    'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg')
  if [ "$(cat "$list" 2>/dev/null)" != "$entry" ]; then
    echo "$entry" > "$list"
    apt-get update -qq >&2
  fi
}
