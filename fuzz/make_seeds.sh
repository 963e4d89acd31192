#!/usr/bin/env bash
# Refreshes the seed corpora of fuzz/corpus/ from the stand-in's pages. Needs a built
# veltor-standin (build/bin/, or the one STANDIN names) and, for the friendly link check's demo
# sites, the right to bind port 80. The seeds are committed; run this when the stand-in's pages
# change.
set -euo pipefail
cd "$(dirname "$0")/.."
standin="${STANDIN:-build/bin/veltor-standin}"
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

# The result pages' short replies and typed lists.
mkdir -p "$out/fuzz_result_lines"
printf 'Rank_1:1:5\n\0example.com' >"$out/fuzz_result_lines/toolbar-reply"
printf 'http://www.example.com/\nhttp://news.sina.com.cn/a/b.html\n<b>Example</b>.com - 2009-5-5\nat101.rank.test/x\0example.com,news.sina.com.cn' \
  >"$out/fuzz_result_lines/addresses"
printf 'http://example.com/index.html\0example.com' >"$out/fuzz_result_lines/home-page"

# Schedules as their unit files and crontab lines hold them, and a command one word a line.
mkdir -p "$out/fuzz_schedule"
printf '"/usr/bin/veltor-cli" "rank" "--domains" "/home/u/a b.txt" "50%%%%" "$$HOME" "x\\"y\\\\z"' \
  >"$out/fuzz_schedule/exec-start"
printf 'Mon *-*-* 07:30:00' >"$out/fuzz_schedule/on-calendar"
printf "30 7 * * 1 '/usr/bin/veltor-cli' 'site' '--save' 'it'\\\\''s' '50'\\\\%%'' # veltor-schedule:r1" \
  >"$out/fuzz_schedule/cron-line"
printf '/usr/bin/veltor-cli\nrank\n--keywords\n/home/u/kw list.txt\n' >"$out/fuzz_schedule/command"

# The cookie file, the proxy list of Config.ini, History.dat for the run database's import.
mkdir -p "$out/fuzz_cookie_file" "$out/fuzz_proxy_settings" "$out/fuzz_history_import"
printf '# Netscape HTTP Cookie File\n\n.example.com\tTRUE\t/\tFALSE\t0\tBAIDUID\tABC:FG=1\r\n#HttpOnly_www.example.com\tFALSE\t/s\tTRUE\t1767225600\tpass\t\nexample.cn\tFALSE\t/\tFALSE\t0\tempty\n' \
  >"$out/fuzz_cookie_file/cookies"
printf '[Default]\r\nVersion=1\r\n[Proxy]\r\nList=socks5://user:pw@10.0.0.1:1080, http://10.0.0.2:3128,http://[::1]:8080/,ftp://u:hidden@x\r\nUse=rotate\r\nServices=BaiduSearch,nosuch\r\n' \
  >"$out/fuzz_proxy_settings/config"
printf '[StatMon]\r\nScrambleKey=0123456789ABCDEF\r\n[Proxy]\r\nList=http://alice@10.0.0.3:8080\r\nUse=sticky\r\nPasswords=31313A3D\r\n' \
  >"$out/fuzz_proxy_settings/scrambled"
printf '[example.com]\r\n2026-1-2=100/20|--/--|7/8|9/10|11/12|13/14|15/16|12|1-1-1\r\n2009-5-5=1|2|3|4|5|6|7|8\r\n2026-1-2=9/9\r\n[EXAMPLE.com]\r\n2026-1-3=5/5\r\n[\xd6\xd0\xce\xc4.cn]\r\n2020-02-29=1,234/\xb0\xd9\xb6\xc8\r\nnot-a-day=1/1\r\n' \
  >"$out/fuzz_history_import/history"

# Kept pages: one as the keeper writes it, one cut short followed by the fields of another.
mkdir -p "$out/fuzz_page_keeper"
printf 'veltor-kept-page 1\nlookup: baidu.site\noutcome: changed\ntime: 2026-01-02 03:04:05\nmethod: GET\nurl: http://www.baidu.com/s?wd=site%%3Aexample.com\ndomain: example.com\nkeyword: \nstatus: 200\nlength: 11\n\n<html></ht>' \
  >"$out/fuzz_page_keeper/kept"
printf 'veltor-kept-page 1\nlookup: x\nlength: 99\n\ncut short\0baidu.rank\0verification\0\0POST\0http://a/\0a.com\0seo\0body\0with NUL' \
  >"$out/fuzz_page_keeper/parts"

# Catalogue override files: a shipped one, and one of a ranking page's entries and a short reply.
mkdir -p "$out/fuzz_catalogue"
cp data/services/51la.toml "$out/fuzz_catalogue/51la.toml"
cat >"$out/fuzz_catalogue/entries.toml" <<'TOML'
service = "Fuzz"
host = "BaiduSearch"

[lookups.rank]
title = "排名"
path = '/s?wd={keyword}&pn={offset}'
read = "entries"
pattern = '<h3 class="t">[\s\S]*?</h3>'
remove = ['<em>', '</em>']
section = ['<div id="content_left">', '<div id="page">']
none = '没有找到'
check = { keyword = "seo" }

[lookups.rank.fields]
title = { value = ['">', '</a>'], nth = 2 }

[lookups.pr]
title = "PR"
path = '/tbr?q=info:{domain}'
read = "prefixed-number"
prefix = 'Rank_1:1:'
max = 10
check = { domain = "example.com" }
TOML

# The newer features' pages, as the program reads them: narrow (GBK) text, then after a NUL what
# was typed. A UTF-8 reply is converted as the program's decoding would.
page() {  # page TARGET NAME TYPED URL [POST-BODY]
  mkdir -p "$out/$1"
  local body type
  body="$(mktemp)"
  if [ $# -gt 4 ]; then
    type="$(curl -s --max-time 10 -o "$body" -w '%{content_type}' -d "$5" "$4")"
  else
    type="$(curl -s --max-time 10 -o "$body" -w '%{content_type}' "$4")"
  fi
  case "$type" in
    *[Uu][Tt][Ff]-8*) iconv -c -f UTF-8 -t GBK "$body" >"$out/$1/$2" ;;
    *) cp "$body" "$out/$1/$2" ;;
  esac
  rm -f "$body"
  printf '\0%s' "$3" >>"$out/$1/$2"
}
page fuzz_info_pages whois-example.com example.com "$(url Whois)/whois.asp?domain=example.com"
page fuzz_info_pages whois-example.cn example.cn \
  "$(url WhoisCn)/Modules/agent/serv/pages/domain_whois.jsp?noCode=noCode&domainNameWhois=example.cn"
page fuzz_info_pages stat-51la 1001 "$(url Stat51La)/report/0_help.asp" "id=1001&t=chalogin&lookpass=pw"
page fuzz_info_pages stat-cnzz 2002 "$(url StatCnzz)/v1/login.php" "t=login&siteid=2002&password=pw"
page fuzz_info_pages stat-refused 1001 "$(url Stat51La)/report/0_help.asp" "id=1001&t=chalogin&lookpass=wrong"
# The filing service answers only a solved picture code: its result page in the stand-in's layout.
{
  printf '<table width="100%%">\n<tr><td align="center" class="by">序号</td><td align="center" class="by">主办单位名称</td><td align="center" class="by">详细信息</td></tr>\n'
  printf '<tr>\n<td align="center" class="bxy2">1</td>\n<td align="center" class="bxy">示例网络&nbsp;</td>\n<td align="center" class="bxy">企业</td>\n'
  printf '<td align="center" class="bxy"><a href="/icp/publish/query/icpMemoInfo_login.action?id=42" style="color: blue">京ICP备10000001号</a></td>\n'
  printf '<td align="center" class="bxy">示例</td>\n<td align="center" class="bxy"><a href="http://www.example.com" target="_blank">www.example.com</a></td>\n'
  printf '<td align="center" class="bxy">2009-05-05</td>\n</tr>\n'
  printf '<tr><td height="20" colspan="8" align="center" bgcolor="#edf2f8"/></tr>\n</table>\n'
} | iconv -f UTF-8 -t GBK >"$out/fuzz_info_pages/icp-rows"
printf '\0example.com' >>"$out/fuzz_info_pages/icp-rows"

# The result targets read a page with one lookup, named after a second NUL.
named() {  # named TARGET NAME LOOKUP
  printf '\0%s' "$3" >>"$out/$1/$2"
}
for domain in example.com pr10.test; do
  page fuzz_result_values "baidu-site-$domain" "$domain" "$(url BaiduSearch)/s?wd=site%3A$domain"
  named fuzz_result_values "baidu-site-$domain" baidu.site
  page fuzz_result_values "google-info-$domain" "$domain" "$(url GoogleSearch)/search?hl=zh-CN&q=info%3A$domain"
  named fuzz_result_values "google-info-$domain" google.info
  page fuzz_result_values "sogourank-$domain" "$domain" "$(url SogouRank)/sogourank.php?ur=$domain"
  named fuzz_result_values "sogourank-$domain" sogou.rank
  page fuzz_result_values "alexa-$domain" "$domain" "$(url AlexaData)/data/?cli=10&dat=snba&ver=7.0&url=$domain"
  named fuzz_result_values "alexa-$domain" alexa.rank
  page fuzz_result_values "weight-aizhan-$domain" "$domain" "$(url WeightAizhan)/getbr.php?url=$domain"
  named fuzz_result_values "weight-aizhan-$domain" aizhan.weight
  page fuzz_result_values "weight-chinaz-$domain" "$domain" "$(url WeightChinaz)/baidusort.aspx?sortType=0&host=$domain"
  named fuzz_result_values "weight-chinaz-$domain" chinaz.weight
  page fuzz_result_values "weight-51la-$domain" "$domain" "$(url Weight51La)/baidu/$domain"
  named fuzz_result_values "weight-51la-$domain" 51la.weight
done
cp "$out/fuzz_info_pages/stat-51la" "$out/fuzz_result_values/stat-51la"
named fuzz_result_values stat-51la 51la.stat
cp "$out/fuzz_info_pages/stat-cnzz" "$out/fuzz_result_values/stat-cnzz"
named fuzz_result_values stat-cnzz cnzz.stat

# A ranking page of ten entries: the first nine and the last of the stand-in's hundred (a long
# page makes every input slow and finds nothing more).
ten_entries() {  # ten_entries FILE MARK
  MARK="$2" perl -0777 -i -pe 'my @p; while (/\Q$ENV{MARK}\E/g) { push @p, $-[0] }
    $_ = substr($_, 0, $p[9]) . substr($_, $p[-1]) if @p > 10' "$1"
}
rank_page() {  # rank_page NAME MARK URL
  page fuzz_result_entries "$1" example.com "$3"
  ten_entries "$out/fuzz_result_entries/$1" "$2"
  named fuzz_result_entries "$1" "${1%-results}.results"
}
rank_page baidu-results '<table cellpadding="0" cellspacing="0" class="result"' \
  "$(url BaiduSearch)/s?rn=100&q1=seo"
rank_page google-results '<li class="g">' "$(url GoogleSearch)/search?hl=zh-CN&num=100&q=seo"
rank_page sogou-results '<div class="rb">' "$(url SogouSearch)/web?num=100&page=1&query=seo"

page fuzz_link_pages baidu-related seo "$(url BaiduSearch)/s?wd=seo"
page fuzz_link_pages baidu-suggest seo "$(url BaiduSuggest)/su?wd=seo"
page fuzz_link_pages google seo "$(url GoogleSearch)/search?hl=zh-CN&q=seo"
page fuzz_link_pages soso seo "$(url SosoSearch)/q?pid=s.idx&w=seo"
page fuzz_link_pages sogou seo "$(url SogouSearch)/web?query=seo"
page fuzz_link_pages taobao seo "$(url TaobaoSuggest)/sug?q=seo"
# The demo's home page and the first site it links to (their addresses change with every start).
home="$(sed -n 's/^# friendly link check demo: home page //p' "$list")"
if [ -n "$home" ]; then
  page fuzz_link_pages demo-home "http://$home" "http://$home/"
  linked="$(grep -ao 'href="http://[0-9.]*' "$out/fuzz_link_pages/demo-home" | cut -d'"' -f2 |
    grep -v "$home" | head -n 1)"
  [ -n "$linked" ] && page fuzz_link_pages demo-linked "http://$home" "$linked/"
fi
# The RDAP service's bootstrap file and domain objects (a thin registry's, a registrar's).
fetch fuzz_rdap standin-bootstrap "$(url RdapBootstrap)/dns.json"
for path in registry/domain/example.com registrar/domain/example.com registry/domain/a.test; do
  mkdir -p "$out/fuzz_rdap"
  curl -s --max-time 10 -H 'Accept: application/rdap+json' \
    -o "$out/fuzz_rdap/standin-${path//\//-}" "$(url RdapBootstrap)/$path"
done
