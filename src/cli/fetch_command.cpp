/*
 * Defines the fetch command: one GET of the URL through the context's shared HTTP client, decoded
 * with the --charset name, by the document's own declaration (--auto), or otherwise by the reply's
 * charset, then written unchanged as UTF-8 to standard output. The body is printed before the
 * status is judged, so an error page still reaches standard output while the exit code is 1.
 */
#include "cli/fetch_command.h"

#include "fetch/page_fetcher.h"
#include "platform/charset.h"
#include "platform/http_client.h"

namespace veltor::cli {
namespace {

int runFetch(Context& context, const Args& args) {
  const auto charset = args.value("--charset");
  const bool autoCharset = args.flag("--auto");
  if (autoCharset && charset) return context.usage("--charset and --auto exclude each other");
  // Decoding an empty body tests the charset name, so an unknown name is a usage error before any
  // request goes out.
  if (charset && !DecodeBody("", *charset)) return context.usage("unknown charset: " + *charset);
  // The runner allows exactly one argument (minArgs = maxArgs = 1), so front() is the URL.
  const std::string url = utf8ToNarrow(args.positional().front());
  // One request, decoded as the fetcher decodes it; its status decides the exit code.
  const HttpReply reply = context.http().get(url);
  if (!reply.ok())
    return context.fail("no reply from " + args.positional().front() + ": " + reply.errorText);
  // With --auto the text goes through a wide string; otherwise an empty charset name leaves the
  // choice to decodeReply.
  const std::string text = autoCharset ? wideToUtf8(decodeReplyAuto(reply))
                                       : narrowToUtf8(decodeReply(reply, charset.value_or("")));
  context.out().raw(text);
  if (reply.status >= 400)
    return context.fail("the server answered with status " + std::to_string(reply.status));
  // A reply that decodes to nothing still fails, even with a 2xx status.
  if (text.empty()) return context.fail("empty reply (the fetch failed or the page is empty)");
  return kOk;
}

}  // namespace

std::vector<Command> fetchCommands() {
  return {{"fetch",
           "[--charset NAME | --auto] URL",
           "print a page decoded as the program decodes it",
           "prints the page as UTF-8. Without --charset or --auto the charset of the reply's\n"
           "Content-Type holds (UTF-8 when it names none).\n"
           "Exit 1 when no reply came, the reply had an error status (4xx/5xx) or was empty.\n",
           {{"--charset", "NAME", "decode the body as NAME (gb2312, gbk, utf-8, …)"},
            {"--auto", "", "decode by the charset the document declares"}},
           1,
           1,
           false,
           runFetch}};
}

}  // namespace veltor::cli
