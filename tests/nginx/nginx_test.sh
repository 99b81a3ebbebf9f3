#!/usr/bin/env bash
# The shipped example nginx site in front of the real server: nginx with a self-signed
# certificate on 127.0.0.1 passes GET and POST (also one with "Expect: 100-continue") to the
# server on port 4000, which looks the menu up on the stand-in meal site; an unclean path
# reaches the server as sent (it answers with its own redirect). Then framing_client.py sends
# request-framing forms through it byte for byte.
#   nginx_test.sh LUNCH_SERVER HOME_ZEHTML NGINX_EXAMPLE DEMO_SITE_PY
# Exits 77 (skipped) where nginx, openssl or curl is missing.
set -uo pipefail
server=$1 page=$2 example=$3 site=$4
for tool in nginx openssl curl python3; do
  command -v "$tool" >/dev/null || PATH=$PATH:/usr/sbin command -v "$tool" >/dev/null ||
    { echo "$tool is missing (scripts/setup installs it): skipped"; exit 77; }
done
export PATH=$PATH:/usr/sbin
work=$(mktemp -d /tmp/lunch-nginx-test-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
wait_port() {
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "nothing listens on port $1"
  return 1
}

https_port=4443 http_port=4080 site_port=4090
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost \
  -addext subjectAltName=DNS:localhost -keyout "$work/key.pem" -out "$work/cert.pem" \
  >/dev/null 2>&1 || { echo "openssl could not make a certificate"; exit 1; }

# The example as an operator adapts it: the name, the certificate and (here) the ports.
sed -e "s|server_name menu.school.example;|server_name localhost;|" \
  -e "s|/etc/ssl/certs/menu.school.example.pem|$work/cert.pem|" \
  -e "s|/etc/ssl/private/menu.school.example.key|$work/key.pem|" \
  -e "s|listen 443 |listen 127.0.0.1:$https_port |" -e "s|listen 80;|listen 127.0.0.1:$http_port;|" \
  -e '/listen \[::\]/d' "$example" >"$work/site.conf"
mkdir -p "$work/temp"
cat >"$work/nginx.conf" <<CONF
daemon off;
$([ "$(id -u)" -eq 0 ] && echo "user root;")
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log info;
events { worker_connections 64; }
http {
    access_log $work/access.log;
    client_body_temp_path $work/temp/body;
    proxy_temp_path $work/temp/proxy;
    fastcgi_temp_path $work/temp/fastcgi;
    uwsgi_temp_path $work/temp/uwsgi;
    scgi_temp_path $work/temp/scgi;
    include $work/site.conf;
}
CONF
nginx -t -p "$work" -c "$work/nginx.conf" >"$work/nginx-t.log" 2>&1 ||
  { cat "$work/nginx-t.log"; echo "the example site does not load"; exit 1; }

python3 "$site" --port "$site_port" --quiet >"$work/site.log" 2>&1 &
pids+=($!)
mkdir "$work/www"
cp "$page" "$work/www/home.zehtml"
(cd "$work/www" && http_proxy="http://127.0.0.1:$site_port" HTTP_PROXY= no_proxy= NO_PROXY= \
  exec "$server") >"$work/server.out" 2>"$work/server.err" &
pids+=($!)
nginx -p "$work" -c "$work/nginx.conf" &
pids+=($!)
wait_port 4000 && wait_port "$site_port" && wait_port "$https_port" || exit 1

# request NAME EXPECTED_STATUS TEXT_IN_BODY CURL_ARGS...
request() {
  local name=$1 want=$2 text=$3
  shift 3
  local got
  got=$(curl -s --max-time 20 --cacert "$work/cert.pem" -o "$work/body" -w '%{http_code}' \
    "$@" "https://localhost:$https_port/")
  if [ "$got" != "$want" ] || ! grep -qF "$text" "$work/body"; then
    fail "$name: status $got (want $want), body lacks \"$text\":
$(head -c 400 "$work/body")"
  else
    echo "ok   $name"
  fi
}
request "GET" 200 "No menu has been looked up yet"
request "GET over HTTP/1.1" 200 "<title>School lunch menu</title>" --http1.1
request "POST" 200 "Spaghetti bolognese" -d "day=monday&how=lunch"
request "POST with Expect: 100-continue" 200 "Chickpea curry with rice" --http1.1 \
  -H "Expect: 100-continue" -d "day=tuesday&how=vegetarian"
# A body larger than curl's own threshold for Expect, sent in the form's encoding.
request "large POST (curl sends Expect)" 200 "Pea soup" --http1.1 \
  --data-binary "day=thursday&how=lunch&pad=$(head -c 100000 /dev/zero | tr '\0' x)"
request "POST over HTTP/2 with Expect: 100-continue" 200 "Fish fingers" --http2 \
  -H "Expect: 100-continue" -d "day=wednesday&how=lunch"
request "a day the site has no menu for" 200 "There is no menu for" -d "day=sunday&how=lunch"

# The request target reaches the server as sent: the server itself answers an unclean path
# with a redirect to its clean form (nginx would have cleaned it silently).
moved=$(curl -s --max-time 10 --path-as-is --cacert "$work/cert.pem" -o /dev/null \
  -w '%{http_code} %{redirect_url}' "https://localhost:$https_port/a/../b//c?x=%41")
[ "$moved" = "301 https://localhost:$https_port/b/c?x=%41" ] || fail "unclean path answered $moved"

redirect=$(curl -s --max-time 10 -o /dev/null -w '%{http_code} %{redirect_url}' \
  "http://127.0.0.1:$http_port/x")
[ "$redirect" = "301 https://127.0.0.1/x" ] || fail "plain HTTP answered $redirect"
grep -E "\[(error|crit|alert|emerg)\]" "$work/error.log" && fail "nginx logged errors"

# Framing forms, one connection each, and a client that waits for "100 Continue". nginx logs
# the forms it refuses as errors.
python3 "$(dirname "${BASH_SOURCE[0]}")/framing_client.py" "$https_port" "$work/cert.pem" ||
  fail "framing forms through the front"
grep -E "\[(crit|alert|emerg)\]" "$work/error.log" && fail "nginx logged failures"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; cat "$work/server.err"; exit 1; }
echo "nginx checks passed"
