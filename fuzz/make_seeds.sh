#!/usr/bin/env bash
# Make the seed corpus of every fuzz target from the files `wendahost init`
# writes (and a few hand-made inputs for what init does not write), into
# fuzz/corpus/<target>/seed-*. Usage: fuzz/make_seeds.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
board=$(mktemp -d)
trap 'rm -rf "$board"' EXIT
"$build/wendahost" init "$board/b" >/dev/null
b=$board/b
seed() {  # seed TARGET NAME: standard input becomes the seed
  mkdir -p "fuzz/corpus/$1"
  cat >"fuzz/corpus/$1/seed-$2"
}
seed language_file default <"$b/WENDA/WENDA.WCL"
seed wendacfg_ini default <"$b/WENDACFG.INI"
seed ini_file wendacfg <"$b/WENDACFG.INI"
seed ini_file node <"$b/NODE1/WENDA.INI"
seed ini_file host <"$b/WENDAHOST.INI"
seed node_ini default <"$b/NODE1/WENDA.INI"
printf 'Select = Y\nScrolling = Y\nSysopcolor = 4\nUsercolor = 12\n' | seed node_ini select
seed host_ini default <"$b/WENDAHOST.INI"
printf 'SysopName = The Sysop\nMaxPages = 2\nPageLength = 5\nArea1 = Sysop\nArea2 = Other\nIdleSeconds = 0\n' | seed host_ini keys
printf 'Test Caller\nSomeone Else\n' | seed forbidden_list names
printf 'A Name Without Line End' | seed forbidden_list open
printf 'Test Caller\nAnother One\n' | seed unlimited_list names
seed melody_catalogue default <"$b/WENDA/WENDA.YEL"
printf 'BELLS\nTwo bells\nDANGLING' | seed melody_catalogue dangling
for m in BELLS ALARM SCALE; do seed melody_file "$m" <"$b/WENDA/$m.MUS"; done
seed page_melody default <"$b/PAGE.MUS"
seed hotstrings default <"$b/WENDA/WENDA.HOT"
printf 'brb\nbe right back\nlol' | seed hotstrings dangling
printf 'NOCHAT' | seed no_chat_marker marker
printf 'Test Caller\r\nThe Sysop\r\nA message\r\n' | seed message_info three_lines
printf 'Hello sysop,\nplease call me back.\n' | seed message_text two_lines
for s in PAGED NOTAVAIL MAXPAGE; do seed host_screen "$s" <"$b/TXTFILES/$s.TXT"; done
seed screen_vterm paged <"$b/TXTFILES/PAGED.TXT"
printf '\x00\x0c\x04 -=\xf0\x03 WendaChat\x0a\x0a\x07Hello\x0dJ\xf4\xf0\x0a\x05\xf1\xf2\x05at\x0a\x11blink\x08\x08\xf3' | seed screen_vterm ops
printf '\x01\x0c\x01\x02\x03\x10\x1b[2J\x7f\x80\xff\xf0\x50\x19zz' | seed screen_vterm cp437
printf '\x00hello\r\nthere\r\x00\x7f\x1b[A\x1bOP\x1b[[A\x1b\xc3\xa4\xe2\x94\x80\xf0\x9f\x98\x80' | seed caller_input utf8
printf '\x07hello\r\n\x84\x94\x1b\x1b[12~x\r' | seed caller_input cp437
printf 'J\xc3\xb6rg M\xc3\xbcller \xe2\x96\x91\xe2\x95\x94\x81\x94' | seed charset mixed
# Telnet: the negotiation a client answers with, window size, terminal type, data.
printf '\xff\xfd\x01\xff\xfd\x03\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0\xff\xfb\x18\xff\xfa\x18\x00xterm\xff\xf0hello\r\x00\r\n\xff\xffx\x1b[A' | seed telnet client
printf '\xff\xfb\x18\xff\xfa\x18\x00ANSI\xff\xf0\xff\xfa\x1f\x00\x00\x00\x00\xff\xf0\xff\xf4\xff\xfd\x06name\r\n' | seed telnet ansi
printf '\x00\x10Test Caller\rTEST.TXT\r\xfeq12345\r\x08\x08y\rN\rq' | seed line_input modes
printf '\x02\x05\xfd\x24abc\r\xfe\x1bY' | seed line_input local
# Drop files: a telnet caller's DOOR32.SYS and a local caller's DOOR.SYS.
printf '2\r\n7\r\n38400\r\nOther Board 1.0\r\n12\r\nSam Dialer\r\nSD\r\n30\r\n45\r\n1\r\n2\r\n' | seed drop_file door32
{
  printf 'COM0:\r\n0\r\n8\r\n3\r\n19200\r\nY\r\nY\r\nY\r\nY\r\nJ\xc3\xb6rg M\xc3\xbcller\r\nSomewhere\r\n'
  printf '555\r\n555\r\nsecret\r\n30\r\n12\r\n01/01/26\r\n2700\r\n45\r\nGR\r\n23\r\n'
  for i in $(seq 22 52); do printf 'x%s\r\n' "$i"; done
} | seed drop_file door_sys
# The older forms, as boards write them, each under its own name's target (and the shape's).
chain='1\r\nCARLA\r\nCarla Caller\r\n\r\n31\r\nF\r\n0\r\n01/02/27\r\n80\r\n24\r\n20\r\n0\r\n0\r\n1\r\n1\r\n3540\r\n/bbs/gfiles/\r\n/bbs/data/\r\n270102.log\r\n\r\n38400\r\n0\r\nOther Board\r\nThe Sysop\r\n36000\r\n0\r\n0\r\n0\r\n0\r\n0\r\n8N1\r\n'
printf "$chain" | seed drop_file_chain_txt remote
printf "$chain" | sed 's/^38400\r$/KB\r/' | seed drop_file_chain_txt local
printf "$chain" | seed drop_file chain_txt
dorinfo='OTHER BOARD\r\nTHE\r\nSYSOP\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nDORA\r\nDIALER\r\nSOMEWHERE\r\n1\r\n20\r\n59\r\n-1\r\n'
printf "$dorinfo" | seed drop_file_dorinfo remote
printf 'OTHER BOARD\r\nTHE\r\nSYSOP\r\nCOM0\r\n0 BAUD,N,8,1\r\n0\r\nSIS\r\n\r\nHERE\r\n0\r\n255\r\n120\r\n' | seed drop_file_dorinfo local
printf "$dorinfo" | seed drop_file dorinfo
sfdoors='7\r\nSam Dialer\r\nsecret\r\nSam\r\n38400\r\n1\r\n45\r\n36000\r\n/sf/\r\nTRUE\r\n30\r\n0\r\n0\r\n60\r\n35000\r\n0\r\nFALSE\r\nFALSE\r\nTRUE\r\n38400\r\nTRUE\r\n1\r\n1\r\n2\r\n10\r\n0\r\n100000\r\n0\r\n0\r\n0\r\n555-1234\r\nSomewhere\r\n'
printf "$sfdoors" | seed drop_file_sfdoors remote
printf "$sfdoors" | seed drop_file sfdoors
callinfo='Jim Caller\r\n0\r\nSomewhere\r\n30\r\n45\r\nCOLOR\r\nsecret\r\n12\r\n0\r\n12:44\r\n12:44 01/02/27\r\nABC\r\n0\r\n100\r\n0\r\n1000\r\n555-1234\r\n01/02/27 12:44\r\nEXPERT\r\nAll\r\n01/01/27\r\n10\r\n24\r\n80\r\n0\r\n0\r\n8\r\nREMOTE\r\nCOM1\r\n01/01/80\r\n38400\r\nFALSE\r\nNormal Connection\r\n01/02/27 12:44\r\n3\r\n0\r\n'
printf "$callinfo" | seed drop_file_callinfo remote
printf "$callinfo" | sed 's/^REMOTE\r$/LOCAL\r/; 2s/^0\r$/5\r/' | seed drop_file_callinfo local
printf "$callinfo" | seed drop_file callinfo
# The console protocol: frames a console sends the board, and the board a
# console (node numbers of 257, since a shell word holds no NUL byte).
frame() {  # frame KIND PAYLOAD: one frame's bytes
  local LC_ALL=C n=$((${#2} + 1))
  printf "\\x$(printf %02x $((n & 255)))\\x$(printf %02x $((n >> 8 & 255)))\\x00\\x00\\x$(printf %02x "$1")"
  printf '%s' "$2"
}
{
  frame 1 '{"version":1}'; frame 7 '{"do":"view","node":1}'; frame 6 $'\x01\x01hello\x1bOP'
  frame 7 '{"do":"scroll"}'; frame 7 '{"do":"hangup","node":2}'; frame 7 '{"do":5}'
  frame 7 '{"do":"shell done","node":1,"text":"a browser'"'"'s console has none"}'
} | seed console_board orders
{
  frame 1 '{"version":1}'; frame 7 '{"do":"view","node":257}'; frame 6 $'\x01\x01hello\x1bOP'
  frame 7 '{"do":"hangup","node":257}'; frame 7 '{"do":"lockout","node":3}'; frame 7 '{"do":"local"}'
  frame 6 $'\x02\x01keys for node 258'; frame 10 ''; frame 9 '{"user":"sysop","from":"web 127.0.0.1:5"}'
  frame 7 '{"do":"scroll","on":true}'; frame 7 '{"do":"shell done","node":257,"text":""}'; frame 7 '{"do":"stop"}'
  frame 7 '{"do":"view","node":2}'; frame 7 '{"do":"later order"}'; frame 3 '{"how":"cut off"}'
} | seed console_hub orders
{
  frame 2 '{"caller":"Carla","where":"WendaChat: paging","reason":"Help","paging":true,"last_key":1766660000}'
  frame 3 '{"how":"goodbye"}'; frame 7 '{"do":"scroll","on":true}'; frame 4 $'\x01\x01'
  frame 7 '{"do":"view","node":"1"}'; frame 2 '{"caller":7}'
  frame 7 '{"do":"shell"}'; frame 3 '{"how":"no login","caller":"Carla Caller"}'; frame 3 '{"caller":["x"]}'
} | seed console_board call_link
{
  frame 2 '{"caller":"Carla","open_page":"Help","paging":true,"last_key":9223372036854775807}'
  frame 2 '{"caller":"Carla","last_key":-1766660000}'; frame 2 '{"open_page":null}'
} | seed console_board page_report
{
  frame 2 '{"caller":"Carla","state":"paging","place":"","where":"WendaChat: paging","paging":true}'
  frame 2 '{"state":"module","place":"WENDACFG"}'; frame 2 '{"state":"away","where":"out","chat":true}'
  frame 2 '{"state":3}'; frame 2 '{"state":"door","place":["x"]}'
} | seed console_board call_state
{
  frame 7 '{"do":"alert","setting":"PageCommand","caller":"Carla","text":"Help; $(touch x)"}'
  frame 7 '{"do":"alert","setting":"PageAnsweredCommand","caller":"Carla","text":"Help","outcome":"answered"}'
  frame 7 '{"do":"alert","setting":"SHELL","outcome":3}'
} | seed console_board alert_order
{
  frame 11 '{"what":"open","side":"","text":""}'; frame 11 '{"what":"typing","side":"caller","text":"hel"}'
  frame 11 '{"what":"line","side":"sysop","text":"hello","node":2}'; frame 11 '{"what":"line","text":7}'
  frame 11 '{"side":"caller","text":"no what"}'
} | seed console_board chat_text
table='{"sysdir":"/b","dial":"telnet 127.0.0.1 2323","ssh":"","nodes":[{"node":1,"busy":true,"caller":"Carla",'
table+='"where":"WendaChat: paging","reason":"Help me","paging":true,"online":65,"idle":3},{"node":2,"busy":false}],'
table+='"last_calls":[{"node":1,"caller":"Paul","start":"2026-12-25 10:00:00","end":"","how":"goodbye"}],'
table+='"scroll_lock":false,"sound":"bell","messages":2,"unread":1,"sysop":"The Sysop","msg_area":1}'
{
  frame 1 '{"version":1,"sysdir":"/b"}'; frame 8 "$table"; frame 4 $'\x01\x01'
  frame 7 '{"do":"notice","text":"Every node is busy."}'; frame 7 '{"do":"shell","node":1}'
} | seed console_reads table
frame 8 "$table" | seed console_board table
{
  frame 8 "$table"; frame 7 '{"do":"view","node":257}'
  frame 5 "$(printf '\x01\x01\x05\x03'; head -c 4000 /dev/zero | tr '\0' 'A')"
  frame 8 '{"nodes":[{"node":1,"busy":"yes"}]}'; frame 7 '{"do":"view"}'
} | seed console_reads view
chat='{"what":"line","side":"caller","text":"hi there","node":1}'
{ frame 8 "$table"; frame 7 '{"do":"view","node":1}'; frame 11 "$chat"; } | seed console_reads chat_text
# The browser's console: a view asked for by the page, then the board's Chat frames for that node and another.
{
  view='{"view":1}'; printf "\\x02\\x$(printf %02x ${#view})%s" "$view"
  other='{"what":"typing","side":"caller","text":"elsewhere","node":2}'
  for c in "$chat" "$other"; do printf "\\x00\\x$(printf %02x $((5 + ${#c})))"; frame 11 "$c"; done
} | seed web_console chat_text
# A browser's messages on its open WebSocket: 1 text, 0 binary, then the length.
printf '\x01\x17{"cols":100,"rows":30}\x00\x06hello\r\x01\x0f{"cols":"wide"}\x00\x03\x1b[A\x01\x04junk' | seed web_frames keys_and_sizes
printf '\x01\x1f{"cols":-5,"rows":99999999999}\x00\x00\x00\x02\xff\xfe' | seed web_frames odd_sizes
printf 'name=a&password=bwenda_console=xrebind.attacker.example:8080' | seed web_login rebinding_host
printf 'name=a&password=bwenda_console=x[::1]:8080.' | seed web_login bracketed_host
# A certificate whose key half is filler, and a broken key: the certificate's own reader is reached.
tls=$(mktemp -d)
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=bbs.example.org \
  -addext subjectAltName=DNS:bbs.example.org,IP:127.0.0.1 -keyout "$tls/key" -out "$tls/cert" 2>/dev/null
{ cat "$tls/cert"; head -c "$(wc -c <"$tls/cert")" /dev/zero | tr '\0' x; } | seed web_tls certificate_and_no_key
rm -rf "$tls"
printf 'not a pem at all\n-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n' | seed web_tls garbage_and_broken_key
# An SSH client: raw bytes before authentication (even first byte), or a
# real client's pty, environment, keys and window change (odd).
printf '\x00SSH-2.0-OpenSSH_9.2p1\r\n\x00\x00\x01\x2c\x0a\x14garbage' | seed ssh_input raw_banner
printf '\x01\x05xterm\x00\x00\x00\x50\x00\x00\x00\x18\x00\x00\x00\x64\x00\x00\x00\x1e\x04LANG\x07C.UTF-8hello\r' | seed ssh_input shell
printf '\x01\x00\xff\xff\xff\xff\x7f\xff\xff\xff\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x1b[A\x00' | seed ssh_input odd_sizes
# A spawner's reports, each after its length: a call's start and end, then a message that is no report.
{
  printf '\x18\x01\x00\x00\x00\x01\x00\x00\x00\x07\x00\x00\x00\x00\x00\x00\x00\x39\x30\x00\x00\x00\x00\x00\x00'
  printf '\x18\x02\x00\x00\x00\x01\x00\x00\x00\x07\x00\x00\x00\x00\x00\x00\x00\x39\x30\x00\x00\x00\x01\x00\x00'
  printf '\x03abc'
} | seed spawner_reports start_end_junk
