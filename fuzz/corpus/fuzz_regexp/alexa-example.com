<?xml version="1.0" encoding="UTF-8"?>
<ALEXA VER="0.9" URL="example.com/" HOME="0" AID="=">
<SD TITLE="A" FLAGS="" HOST="example.com">
<TITLE TEXT="example.com"/>
<LINKSIN NUM="592183"/>
<SPEED TEXT="1520" PCT="38"/>
</SD>
<SD>
<POPULARITY URL="example.com/" TEXT="7654564"/>
<REACH RANK="7654581"/>
<RANK DELTA="+1024"/>
</SD>
</ALEXA>
