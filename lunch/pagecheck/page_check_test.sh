#!/bin/sh
# lunch-page-check on pages a page editor may leave behind: each case is a page (or none),
# the expected exit status and the exact line the tool prints (stdout for 0, stderr for 1).
# Usage: page_check_test.sh LUNCH_PAGE_CHECK SHIPPED_HOME_ZEHTML
set -u
tool=$1 shipped=$2
work=$(mktemp -d /tmp/page-check-test-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0

# check NAME STATUS EXPECTED_LINE ARGS...: runs the tool in $work and compares.
check() {
  name=$1 want_status=$2 want_line=$3
  shift 3
  (cd "$work" && "$tool" "$@") >"$work/out" 2>"$work/err"
  status=$?
  if [ "$want_status" -eq 0 ]; then got=$(cat "$work/out"); else got=$(cat "$work/err"); fi
  if [ "$status" -ne "$want_status" ] || [ "$got" != "$want_line" ]; then
    echo "FAIL $name: exit $status (want $want_status), printed:"
    cat "$work/out" "$work/err"
    echo "wanted: $want_line"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

cp "$shipped" "$work/home.zehtml"
check "the shipped page, by default from the working directory" 0 "home.zehtml: ok"
mkdir "$work/site"
cp "$shipped" "$work/site/home.zehtml"
check "the shipped page by path" 0 "site/home.zehtml: ok" site/home.zehtml

printf '<!DOCTYPE html>\n<p>{{if .}}Today: {{.}}{{else}}No menu yet{{end}}</p>\n' >"$work/home.zehtml"
check "a good page with a branch" 0 "home.zehtml: ok"

# A typo on line 3 (a closing brace missing): the server would close every connection.
printf '<!DOCTYPE html>\n<h1>Lunch</h1>\n<p>{{.}</p>\n<p>more</p>\n' >"$work/home.zehtml"
check "a parse error names its line" 1 "template: home.zehtml:3: unclosed action"

# Named after the file's base name, as the server names it.
printf '<p>\n\n{{end}}\n' >"$work/site/home.zehtml"
check "a parse error in a page given by path" 1 \
  "template: home.zehtml:3: {{end}} without {{if}}" site/home.zehtml

# The page parses, but the menu text would stand in an attribute name: nothing can be shown.
printf '<!DOCTYPE html>\n<p>ok</p>\n<a {{.}}>menu</a>\n' >"$work/home.zehtml"
check "an escaping-context error" 1 "template: home.zehtml:3: {{.}} where an attribute name stands"

printf '<p>\n{{if .}}<b>{{else}}<script>{{end}}\n' >"$work/home.zehtml"
check "branches ending in different contexts" 1 \
  "template: home.zehtml:2: the branches of {{if}} end in different contexts: element text and script"

rm -f "$work/home.zehtml"
check "no page at all" 1 "open home.zehtml: No such file or directory"

check "two files" 2 "usage: lunch-page-check [--render MENU_TEXT] [FILE]   (default: home.zehtml)" a b

printf '<!DOCTYPE html>\n<p>{{.}}</p>\n' >"$work/home.zehtml"
check "a good page rendered with a menu text" 0 "<!DOCTYPE html>
<p>Fish &amp; chips</p>" --render 'Fish & chips'
check "a page that cannot be shown is not rendered" 1 "open nothing.zehtml: No such file or directory" \
  --render 'Fish' nothing.zehtml

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
