<!DOCTYPE html>
<html>
<head>
<meta http-equiv="Content-Type" content="text/html; charset=utf-8">
<title>site:example.com - Google 搜索</title>
</head>
<body>
<div id="header"><form action="/search"><input type="text" name="q" value="site:example.com"><input type="submit" value="搜索"></form></div>
<div id="stats">找到约 27,455 条结果<nobr>（用时 0.18 秒）</nobr></div>
<ol id="results">
<li><h3><a href="http://example.com/">example.com/</a></h3><p>网站介绍与最新动态。</p><cite>example.com/</cite></li>
<li><h3><a href="http://example.com/about.html">example.com/about.html</a></h3><p>网站介绍与最新动态。</p><cite>example.com/about.html</cite></li>
<li><h3><a href="http://example.com/news/">example.com/news/</a></h3><p>网站介绍与最新动态。</p><cite>example.com/news/</cite></li>
</ol>
</body>
</html>
