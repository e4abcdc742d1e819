#!/usr/bin/env bash
# Packs vexil and vexil-server from the built tree, unpacks both into a scratch folder and checks
# what an installation would get: exactly the expected files with their owners and modes, stripped
# programs that still carry their version, the maintainer scripts and conffiles, a desktop entry
# that validates, a unit that passes `systemd-analyze verify` (with the unpacked program where
# the unit names it) and keeps its hardening, settings that agree with the unit, and the unpacked
# server starting on the packaged settings and copying its database with --backup.
#
#   packages_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1
build=$2
scratch=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

failures=0
checks=0
check() { # check NAME COMMAND...: one named expectation
  local name=$1
  shift
  checks=$((checks + 1))
  if ! "$@"; then
    echo "FAILED: $name" >&2
    failures=$((failures + 1))
  fi
}
same() { # same EXPECTED ACTUAL
  [ "$1" = "$2" ] && return 0
  diff <(printf '%s\n' "$1") <(printf '%s\n' "$2") >&2
  return 1
}

"$src/scripts/package" --no-build --build-dir "$build" "$scratch/debs" >/dev/null || exit 1
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
arch=$(dpkg --print-architecture)
client_deb=$scratch/debs/vexil_${version}_${arch}.deb
server_deb=$scratch/debs/vexil-server_${version}_${arch}.deb
for deb in "$client_deb" "$server_deb"; do
  [ -f "$deb" ] || { echo "FAILED: no $deb among: $(ls "$scratch/debs")" >&2; exit 1; }
done

root=$scratch/root
mkdir -p "$root" "$scratch/control"
dpkg-deb -x "$client_deb" "$root"
dpkg-deb -x "$server_deb" "$root"
dpkg-deb -e "$server_deb" "$scratch/control"

# Every file of each package, with its mode and owner: nothing more, nothing less.
listing() { dpkg-deb -c "$1" | awk '$6 !~ /\/$/ {print $1, $2, $6}' | sort -k3; }
check "files of vexil" same "$(
  cat <<'EOF'
-rwxr-xr-x root/root ./usr/bin/vexil
-rwxr-xr-x root/root ./usr/lib/vexil/Vexil
-rwxr-xr-x root/root ./usr/lib/vexil/ZeriroDUZovazu
-rw-r--r-- root/root ./usr/share/applications/vexil.desktop
-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/vexil.svg
EOF
)" "$(listing "$client_deb")"
check "files of vexil-server" same "$(
  cat <<'EOF'
-rw------- root/root ./etc/vexil/vexil-server.conf
-rwxr-xr-x root/root ./usr/bin/vexil-server
-rw-r--r-- root/root ./usr/lib/systemd/system/vexil-server.service
-rw-r--r-- root/root ./usr/share/doc/vexil-server/README.md
-rw-r--r-- root/root ./usr/share/doc/vexil-server/operators.md
EOF
)" "$(listing "$server_deb")"

# Stripped as packed, and the client still tells its version (read from its program file).
for program in usr/lib/vexil/Vexil usr/lib/vexil/ZeriroDUZovazu usr/bin/vexil-server; do
  check "$program is stripped" bash -c "! readelf -S '$root/$program' | grep -q '\.debug_info'"
done
check "the client's version section survives stripping" \
  bash -c "readelf -x .vexil_version '$root/usr/lib/vexil/Vexil' | grep -q 'VXFILEV1'"

# Control data: names, version, what the library scan found and what it cannot find.
field() { dpkg-deb -f "$1" "$2"; }
check "client package name" same vexil "$(field "$client_deb" Package)"
check "server package name" same vexil-server "$(field "$server_deb" Package)"
check "version" same "$version" "$(field "$server_deb" Version)"
for dep in libqt6core6 libqt6widgets6 libqt6svg6 libqt6multimedia6 libzxing2 qt6-qpa-plugins fonts-dejavu-core \
  qt6-translations-l10n; do
  check "vexil depends on $dep" bash -c "dpkg-deb -f '$client_deb' Depends | grep -qw '$dep'"
done
check "vexil recommends the camera's GStreamer elements" bash -c \
  "dpkg-deb -f '$client_deb' Recommends | grep -qw gstreamer1.0-plugins-good"
for dep in libqt6core6 libqt6sql6 libqt6sql6-sqlite libqt6sql6-psql libsqlite3-0 libsodium23 adduser \
  init-system-helpers; do
  check "vexil-server depends on $dep" bash -c "dpkg-deb -f '$server_deb' Depends | grep -qw '$dep'"
done
check "the settings file is a conffile" same /etc/vexil/vexil-server.conf "$(cat "$scratch/control/conffiles")"
for script in postinst prerm postrm; do
  check "$script is executable" test -x "$scratch/control/$script"
  check "$script passes shellcheck" shellcheck -s sh "$scratch/control/$script"
done
check "the launcher passes shellcheck" shellcheck -s sh "$root/usr/bin/vexil"

# The desktop entry validates and names what the package installs.
check "desktop entry validates" desktop-file-validate "$root/usr/share/applications/vexil.desktop"
entry() { sed -n "s/^$1=//p" "$root/usr/share/applications/vexil.desktop"; }
check "desktop entry starts the launcher" test -x "$root/usr/bin/$(entry Exec | cut -d' ' -f1)"
check "desktop entry's icon is installed" test -f "$root/usr/share/icons/hicolor/scalable/apps/$(entry Icon).svg"

# The unit: verified against the unpacked tree (its ExecStart must exist there) and the system's
# own units, with any warning counted as a failure; hardening kept below an exposure of 2.0.
units=$root/lib/systemd/system
mkdir -p "$units"
cp -an /lib/systemd/system/. "$units/"
cp "$root/usr/lib/systemd/system/vexil-server.service" "$units/"
verify=$(systemd-analyze verify --root="$root" /lib/systemd/system/vexil-server.service 2>&1)
check "systemd-analyze verify" same "" "$verify"
check "hardening exposure below 2.0" bash -c "systemd-analyze security --offline=yes --root='$root' \
  --threshold=20 vexil-server.service >/dev/null 2>&1"

# The settings and the unit agree: the config the service reads is the packaged one, and its data
# folder is the one systemd makes writable (everything else is read-only to the service).
unit=$root/usr/lib/systemd/system/vexil-server.service
conf=$root/etc/vexil/vexil-server.conf
setting() { sed -n "s/^$1[[:space:]]*=[[:space:]]*//p" "$2"; }
check "the unit reads the packaged settings" same "/usr/bin/vexil-server --config /etc/vexil/vexil-server.conf" \
  "$(setting ExecStart "$unit")"
check "data-dir is the unit's state directory" same "/var/lib/$(setting StateDirectory "$unit")" \
  "$(setting data-dir "$conf")"
check "the unit's user is the one postinst makes" \
  grep -q "adduser --system .* $(setting User "$unit")\$" "$scratch/control/postinst"

# The unpacked, stripped server starts on the packaged settings (its folders moved into the
# scratch folder, any free port) and copies its database.
log=$scratch/server.log
"$root/usr/bin/vexil-server" --config "$conf" --listen 127.0.0.1:0 --data-dir "$scratch/data" \
  --password-cost min 2>"$log" &
server_pid=$!
for _ in $(seq 1 300); do
  grep -q 'listening on' "$log" && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
check "the packaged server starts on the packaged settings" grep -q 'listening on 127.0.0.1:' "$log"
check "the packaged server copies its database" "$root/usr/bin/vexil-server" --config "$conf" \
  --data-dir "$scratch/data" --backup "$scratch/copy.sqlite"
check "the copy is its owner's alone" same 600 "$(stat -c %a "$scratch/copy.sqlite" 2>/dev/null)"
kill "$server_pid"
wait "$server_pid"
check "the packaged server stops cleanly on SIGTERM" test $? -eq 0
server_pid=

if [ "$failures" -ne 0 ]; then
  cat "$log" >&2
fi
echo "packages: $((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
