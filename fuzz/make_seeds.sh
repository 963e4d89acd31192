#!/usr/bin/env bash
# Refreshes the seed corpora of fuzz/corpus/ from the stand-in's pages. Needs a built
# veltor-standin (build/bin/). The seeds are committed; run this when the stand-in's pages change.
set -euo pipefail
cd "$(dirname "$0")/.."
standin=build/bin/veltor-standin
out=fuzz/corpus
list="$(mktemp)"
"$standin" --port 0 >"$list" &
pid=$!
trap 'kill "$pid" 2>/dev/null; rm -f "$list"' EXIT
for _ in $(seq 50); do grep -q '^ready' "$list" && break; sleep 0.1; done
url() { grep "^$1=" "$list" | cut -d= -f2-; }

fetch() {  # fetch TARGET NAME URL
  mkdir -p "$out/$1"
  curl -s --max-time 10 -o "$out/$1/$2" "$3"
}
for domain in example.com pr10.test nomarker.fault.test; do
  for target in fuzz_extract fuzz_regexp fuzz_charset; do
    fetch "$target" "baidu-$domain" "$(url BaiduSearch)/s?wd=site%3A$domain"
    fetch "$target" "google-$domain" "$(url GoogleSearch)/search?hl=zh-CN&q=site%3A$domain"
    fetch "$target" "alexa-$domain" "$(url AlexaData)/data/?cli=10&dat=snba&ver=7.0&url=$domain"
    fetch "$target" "sogourank-$domain" "$(url SogouRank)/sogourank.php?ur=$domain"
  done
done
# The extraction target reads markers after the page, each after a NUL.
for f in "$out"/fuzz_extract/baidu-*; do printf '\0<b>\0</b>' >>"$f"; done

# The file formats: small files as the program writes them.
mkdir -p "$out/fuzz_ini" "$out/fuzz_records" "$out/fuzz_comma_text"
printf '[Default]\r\nVersion=1\r\nDomain=example.com\r\n\r\n[Domain]\r\nDomain=example.com,pr10.test\r\n; note\r\n[Indexed]\r\nBSpeed=0\r\n\0 a value \r\n' \
  >"$out/fuzz_ini/config"
printf '[Default]\r\nCacheTime=2026-1-2 3:04:05\r\n[Result]\r\nexample.com=1-1-1|12|3|5|100|20|--|--|7|8|9|10|11|12|13|14|15|16|\xca\xd7\xd2\xb3\xb5\xda\xd2\xbb|1|2|3\r\n' \
  >"$out/fuzz_records/slcache"
printf '[example.com]\r\n2026-1-2=100/20|--/--|7/8|9/10|11/12|13/14|15/16|12|1-1-1\r\n2009-5-5=1|2|3|4|5|6|7|8\r\n\0example.com' \
  >"$out/fuzz_records/history"
printf 'example.com,"a b.com","x,y",""' >"$out/fuzz_comma_text/group"
mkdir -p "$out/fuzz_later_files"
printf '[StatMon]\r\nScrambleKey=0123456789ABCDEF\r\n[MyStat]\r\nsite=31313A3D\r\n\0000123456789abcdef' \
  >"$out/fuzz_later_files/mystat"
printf '[a.com]\r\nhttp://a.com/x.php?id{$equal}1=0\r\nhttp://a.com/=0\r\n[b.cn]\r\nhttp://b.cn/=0\r\n\0a.com' \
  >"$out/fuzz_later_files/lcache"
