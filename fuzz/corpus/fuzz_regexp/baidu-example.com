<!DOCTYPE html>
<html>
<head>
<meta http-equiv="Content-Type" content="text/html; charset=gb2312">
<title>site:example.com_百度搜索</title>
</head>
<body>
<div id="u"><a href="/">百度首页</a> | <a href="/gaoji">设置</a></div>
<form name="f" action="/s"><input type="text" name="wd" value="site:example.com" maxlength="100"><input type="submit" value="百度一下"></form>
<p class="nums">百度为您找到相关结果数约3个</p>
<div id="content_left">
<table class="result" id="1" cellpadding="0" cellspacing="0"><tr><td class="f">
<h3 class="t"><a href="http://example.com/" target="_blank">example.com 站内页面</a></h3>
<font size="-1">欢迎光临本站，这里有最新的资讯、评论和产品介绍。<br><span class="g">example.com/ 12K 2012-12-1 </span> - <a href="http://cache.example/c?u=example.com">百度快照</a><br></font></td></tr></table>
<table class="result" id="2" cellpadding="0" cellspacing="0"><tr><td class="f">
<h3 class="t"><a href="http://example.com/news/a.html" target="_blank">example.com 站内页面</a></h3>
<font size="-1">欢迎光临本站，这里有最新的资讯、评论和产品介绍。<br><span class="g">example.com/news/a.html 8K 2012-12-1 </span> - <a href="http://cache.example/c?u=example.com">百度快照</a><br></font></td></tr></table>
</div>
<div id="page"><strong>1</strong> <a href="/s?pn=10">2</a> <a href="/s?pn=20">3</a></div>
</body>
</html>
