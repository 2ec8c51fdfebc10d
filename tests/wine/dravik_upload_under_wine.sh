#!/usr/bin/env bash
# Dravik.exe's whole job under Wine against the reference server running
# natively on 127.0.0.1: Glypter.dll shrinks the document first, the wizard
# page opens through the association in the prefix's own registry (the
# recorder, built as a Windows program, stands in for the browser), the
# chunks go over WinINet, and the server's copy must equal the shrunk
# document byte for byte.
#   dravik_upload_under_wine.sh WINE_RUN STATE BIN_DIR SERVER
# BIN_DIR is the Windows build's folder; SERVER the Linux build's reference
# server. Exits 77 (skipped) when that server has not been built.
set -euo pipefail

wine_run=$1 state=$2 bin=$3 server_program=$4
if [ ! -x "$server_program" ]; then
  echo "skipped: the reference server is a Linux program; build it with the default preset first" \
       "(cmake --build --preset default --target uploadws-server); not found: $server_program"
  exit 77
fi

dravik=$bin/uploader/Dravik.exe
glypter=$bin/fontsubset/plugin/Glypter.dll
pmftool=$bin/tools/pmftool/pmftool.exe
recorder=$bin/tools/recorder/recorder.exe
run() { "$wine_run" "$state" "$@"; }
# A Linux path as Wine's drive Z: shows it.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vardo-wine-e2e.XXXXXX")
server_pid=""
cleanup() {
  rm -f "$work/browser.open"  # the recorder leaves once this goes
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  run reg delete 'HKCR\htmlfile\shell\open\command' /f >/dev/null 2>&1 || true
  sleep 0.5
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*"
  exit 1
}

"$server_program" --store "$work/store" >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
port=""
for _ in $(seq 1 200); do
  port=$(head -n 1 "$work/server.out" 2>/dev/null || true)
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || fail "the reference server did not start: $(cat "$work/server.err")"

# A document with two embedded fonts, made by pmftool.exe.
{
  echo 'header version=5 compressed=1'
  echo 'start'
  echo 'page'
  echo 'font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf'
  echo 'text "Vardo under Wine: page one."'
  echo 'page'
  echo 'font /usr/share/fonts/truetype/liberation/LiberationSerif-Bold.ttf'
  echo 'text "Page two, another font."'
  echo 'end'
} >"$work/document.txt"
(cd "$work" && run "$pmftool" build document.txt document.pmf >/dev/null) || fail "pmftool.exe build"
# What the upload must carry: the document as Glypter leaves it.
cp "$work/document.pmf" "$work/expected.pmf"
(cd "$work" && run "$pmftool" shrink expected.pmf >/dev/null) || fail "pmftool.exe shrink"
original=$(stat -c %s "$work/document.pmf")
shrunk=$(stat -c %s "$work/expected.pmf")
[ "$shrunk" -lt "$original" ] || fail "the sample document did not shrink ($original -> $shrunk bytes)"

# The browser: the association for web documents in the prefix's registry.
: >"$work/browser.open"
command="\"$(windows_path "$recorder")\" --log \"$(windows_path "$work/pages.log")\""
command+=" --while-exists \"$(windows_path "$work/browser.open")\" \"%1\""
run reg add 'HKCR\.htm' /ve /d htmlfile /f >/dev/null || fail "reg add .htm"
run reg add 'HKCR\htmlfile\shell\open\command' /ve /d "$command" /f >/dev/null ||
  fail "reg add htmlfile\\shell\\open\\command"

(cd "$work" && run "$dravik" -file "$(windows_path "$work/document.pmf")" \
  -server "http://127.0.0.1:$port" -submitdoc "$(windows_path "$glypter")" -chunksize 4) ||
  fail "Dravik.exe ended with $?"

meta=$(ls "$work"/store/*.json 2>/dev/null | head -n 1 || true)
[ -n "$meta" ] || fail "no upload session was opened on the server"
sid=$(basename "$meta" .json)
grep -q '"ended":true' "$meta" || fail "the session was not ended: $(cat "$meta")"
cmp "$work/store/$sid.data" "$work/expected.pmf" ||
  fail "the server's copy differs from the shrunk document"
chunks=$(grep -o '"chunks":[0-9]*' "$meta" | cut -d: -f2)
[ "${chunks:-0}" -gt 1 ] || fail "expected several chunks, the server saw ${chunks:-0}"
for _ in $(seq 1 100); do
  [ -s "$work/pages.log" ] && break
  sleep 0.05
done
grep -q "sid=$sid" "$work/pages.log" 2>/dev/null ||
  fail "the wizard page for session $sid was not opened: $(cat "$work/pages.log" 2>/dev/null)"
[ ! -e "$work/document.pmf" ] || fail "the document was not deleted after the upload"
echo "uploaded $shrunk bytes (shrunk from $original) in $chunks chunks as session $sid;" \
     "wizard page: $(head -n 1 "$work/pages.log")"
