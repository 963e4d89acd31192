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

for domain in example.com pr10.test; do
  page fuzz_result_pages "baidu-site-$domain" "$domain" "$(url BaiduSearch)/s?wd=site%3A$domain"
  page fuzz_result_pages "google-info-$domain" "$domain" "$(url GoogleSearch)/search?hl=zh-CN&q=info%3A$domain"
  page fuzz_result_pages "sogourank-$domain" "$domain" "$(url SogouRank)/sogourank.php?ur=$domain"
  page fuzz_result_pages "alexa-$domain" "$domain" "$(url AlexaData)/data/?cli=10&dat=snba&ver=7.0&url=$domain"
  page fuzz_result_pages "weight-aizhan-$domain" "$domain" "$(url WeightAizhan)/getbr.php?url=$domain"
  page fuzz_result_pages "weight-chinaz-$domain" "$domain" "$(url WeightChinaz)/baidusort.aspx?sortType=0&host=$domain"
  page fuzz_result_pages "weight-51la-$domain" "$domain" "$(url Weight51La)/baidu/$domain"
done
page fuzz_result_pages baidu-results example.com "$(url BaiduSearch)/s?rn=100&q1=seo"
page fuzz_result_pages google-results example.com "$(url GoogleSearch)/search?hl=zh-CN&num=100&q=seo"
page fuzz_result_pages sogou-results example.com "$(url SogouSearch)/web?num=100&page=1&query=seo"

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
