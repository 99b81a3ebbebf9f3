#!/usr/bin/env bash
# The Debian package made from the built tree: its files, conffiles, unit and Depends; the
# unpacked server started from the unpacked /etc/lunch-menu answering with the shipped page
# on port 4000; systemd-analyze on the unit (verify, and an exposure of 2.0 at most); lintian,
# where any error fails the test and warnings are printed.
#   package_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$1 build_dir=$2
work=$(mktemp -d /tmp/lunch-package-test-XXXXXX)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

deb=$("$source_dir/packaging/make-deb" "$build_dir" "$work/out") || { echo "make-deb failed"; exit 1; }
echo "built $(basename "$deb")"
. "$build_dir/packaging/package.env"
[ "$(basename "$deb")" = "lunch-menu_${LUNCH_VERSION}_$(dpkg --print-architecture).deb" ] ||
  fail "package named $(basename "$deb")"

# Every file the package holds, and nothing more.
expected_files="./etc/default/lunch-menu
./etc/lunch-menu/home.zehtml
./lib/systemd/system/lunch-menu.service
./lib/systemd/system/lunch-menu.socket
./usr/bin/html-menu-text
./usr/bin/lunch-page-check
./usr/bin/lunch-server
./usr/share/doc/lunch-menu/README.md
./usr/share/doc/lunch-menu/changelog.gz
./usr/share/doc/lunch-menu/copyright
./usr/share/doc/lunch-menu/examples/nginx-lunch-menu.conf
./usr/share/man/man1/html-menu-text.1.gz
./usr/share/man/man1/lunch-page-check.1.gz
./usr/share/man/man5/lunch-menu-page.5.gz
./usr/share/man/man8/lunch-server.8.gz"
files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)
[ "$files" = "$expected_files" ] || fail "file list:
$(diff <(echo "$expected_files") <(echo "$files"))"
# Owned by root, programs executable, everything else not.
listing=$(dpkg-deb -c "$deb")
grep -v ' root/root ' <<<"$listing" && fail "files not owned by root"
for program in lunch-server html-menu-text lunch-page-check; do
  grep -Eq "^-rwxr-xr-x .* \./usr/bin/$program$" <<<"$listing" || fail "$program mode"
done
grep -Eq '^-rw-r--r-- .* \./etc/lunch-menu/home.zehtml$' <<<"$listing" || fail "page mode"

# The control fields; Depends names the libraries the programs link, with versions.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = lunch-menu ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$LUNCH_VERSION" ] || fail "Version: $(field Version)"
depends=$(field Depends)
for dependency in 'libc6 (>= ' 'libcurl4 (>= ' 'libstdc++6 (>= ' 'zlib1g (>= ' \
    'liburing2 (>= ' 'libgcc-s1 (>= ' 'libsystemd0' 'init-system-helpers (>= '; do
  [[ $depends == *"$dependency"* ]] || fail "Depends lacks $dependency: $depends"
done
[[ $depends == *gtest* || $depends == *benchmark* ]] && fail "Depends names a test library"

dpkg-deb -e "$deb" "$work/control"
[ "$(cat "$work/control/conffiles")" = "/etc/default/lunch-menu
/etc/lunch-menu/home.zehtml" ] || fail "conffiles: $(cat "$work/control/conffiles")"
for script in postinst prerm postrm; do
  [ -x "$work/control/$script" ] || fail "$script is not executable"
  sh -n "$work/control/$script" || fail "$script is not valid sh"
done

root=$work/root
dpkg-deb -x "$deb" "$root"
cmp -s "$source_dir/home.zehtml" "$root/etc/lunch-menu/home.zehtml" || fail "the page differs"
unit=$root/lib/systemd/system/lunch-menu.service
for line in ExecStart=/usr/bin/lunch-server WorkingDirectory=/etc/lunch-menu \
    EnvironmentFile=-/etc/default/lunch-menu DynamicUser=yes Restart=on-failure \
    NoNewPrivileges=yes ProtectSystem=strict ProtectHome=yes PrivateTmp=yes \
    PrivateDevices=yes CapabilityBoundingSet= 'RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX' \
    SystemCallFilter=@system-service WantedBy=multi-user.target Type=notify \
    Requires=lunch-menu.socket TimeoutStopSec=75s; do
  grep -qxF "$line" "$unit" || fail "the unit lacks $line"
done
socket_unit=$root/lib/systemd/system/lunch-menu.socket
for line in ListenStream=4000 BindIPv6Only=both WantedBy=sockets.target; do
  grep -qxF "$line" "$socket_unit" || fail "the socket unit lacks $line"
done
grep -q "^#http_proxy=" "$root/etc/default/lunch-menu" || fail "no proxy example in /etc/default"
grep -Ev '^(#|$)' "$root/etc/default/lunch-menu" && fail "/etc/default/lunch-menu sets something"

# systemd's own checks of the unit. verify looks for the program and the manual page named in
# the unit: a copy of the unit starts the unpacked program, man reads the unpacked pages.
if command -v systemd-analyze >/dev/null; then
  mkdir "$work/verify"
  sed "s|^ExecStart=/usr/bin/|ExecStart=$root/usr/bin/|" "$unit" >"$work/verify/lunch-menu.service"
  cp "$socket_unit" "$work/verify/"
  if ! out=$(MANPATH=$root/usr/share/man systemd-analyze verify \
      "$work/verify/lunch-menu.service" "$work/verify/lunch-menu.socket" 2>&1) ||
      [ -n "$out" ]; then
    fail "systemd-analyze verify: $out"
  fi
  security=$(systemd-analyze security --offline=true --root="$root" --threshold=20 \
    /lib/systemd/system/lunch-menu.service 2>&1) || fail "exposure above 2.0: $security"
  grep 'Overall exposure level' <<<"$security"
else
  fail "systemd-analyze is missing: run scripts/setup"
fi

# The unpacked server, in the unpacked working directory, serves the shipped page.
if command -v curl >/dev/null; then
  (cd "$root/etc/lunch-menu" && exec env -u http_proxy -u HTTP_PROXY "$root/usr/bin/lunch-server") \
    >"$work/server.out" 2>"$work/server.err" &
  server_pid=$!
  for _ in $(seq 100); do
    grep -q "Listening on http://localhost:4000" "$work/server.out" 2>/dev/null && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  code=$(curl -s --max-time 10 -o "$work/page" -w '%{http_code} %{content_type}' http://127.0.0.1:4000/)
  [ "$code" = "200 text/html; charset=utf-8" ] || fail "GET / answered $code; $(cat "$work/server.err")"
  grep -q '<title>School lunch menu</title>' "$work/page" || fail "not the shipped page"
  grep -q 'No menu has been looked up yet' "$work/page" || fail "the page without a menu differs"
  grep -q '{{' "$work/page" && fail "template actions left in the page"
  kill "$server_pid"
  wait "$server_pid" 2>/dev/null
  server_pid=
else
  fail "curl is missing: run scripts/setup"
fi

# lintian: errors fail the test; warnings (and the rest) are printed for the record.
if command -v lintian >/dev/null; then
  lintian --fail-on error --display-info "$deb" >"$work/lintian" 2>&1
  status=$?
  cat "$work/lintian"
  [ "$status" -eq 0 ] || fail "lintian reported errors (exit $status)"
else
  fail "lintian is missing: run scripts/setup"
fi

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "package checks passed"
