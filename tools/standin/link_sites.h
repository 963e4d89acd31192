#pragma once

// Web sites of their own for the friendly link check. The check reaches a linked site by its own
// host on port 80 (it keeps scheme and host only), so each site listens on a loopback address of
// its own, 127.N.T.F port 80, N chosen at start so that several stand-ins can run at once. Needs
// the right to bind port 80 (root, as tests and CI run here).
//
// The fixed layout, by the last two bytes of the address (host(T, F)):
//   home (9,1), gb2312, its anchors in this order:
//     http://home/about.html (internal), /news/ (relative), friend (8,2) "好友甲",
//     http://(8,2)/blog/ (same host again), (8,3) "交叉站", (8,4) "跟随", (8,5) "不链回",
//     (8,6) "打不开", a nofollow anchor to (8,7), an image-only anchor to (8,8),
//     https://home/ "安全站", (8,90) "长地址", then HTTP://(8,9)/ (contained in (8,90)'s address)
//   (8,2)   links back to http://home/ ("首页链接"); also names (9,1) on home2's list
//   (8,3)   links to (19,1) only: a cross link for home, whose key is "9.1"
//   (8,4)   links back to home, but nofollow
//   (8,5)   links to itself and to (7,1) only
//   (8,6)   not served (connection refused)
//   (8,8)   links back to home with an image
//   (8,90)  links back to home ("友情链接")
//   home2 (6,1), utf-8: friend (8,2) and (6,2); (6,2) links back to home2
//   lonely (7,1): internal and nofollow anchors only
//   unreachable (5,1): not served
//   bench (4,1) when started with FRIENDS > 0: that many friends (100 + i / 200, 1 + i % 200),
//   each linking back to bench.

#include <memory>
#include <string>

namespace standin {

class LinkSites final {
 public:
  LinkSites();
  ~LinkSites();
  LinkSites(const LinkSites&) = delete;
  LinkSites& operator=(const LinkSites&) = delete;

  // Binds every served site of the layout (and FRIENDS bench friends). False when no N left all
  // of them free, or port 80 cannot be bound at all.
  bool start(int friends = 0);
  void stop();

  // "127.N.T.F".
  std::string host(int third, int fourth) const;

  // Requests answered for HOST so far.
  long requests(const std::string& host) const;
  void resetCounts();

  // While held, requests to HOST wait (counted on arrival) until release() or stop().
  void hold(const std::string& host);
  void release();
  // Blocks until a held request for HOST has arrived, at most TIMEOUTMS; true when one has.
  bool waitHeld(const std::string& host, int timeoutMs) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace standin
