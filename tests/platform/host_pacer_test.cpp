/*
 * Tests the per-origin pacer and its two parsers against a fake clock. parsePaceRule reads a
 * four-number rule, parseRetryAfter turns a header value into a wait, and HostPacer admits, delays
 * or refuses requests per origin. Each HostPacer test builds a Fixture whose pacer shares a
 * FakePaceClock, so each wait the pacer takes is read back as movement of that clock's now(). A
 * request is admitted with admit() and, when the admission holds a place, released with done().
 * Rules, rests and verification notes are set between those calls, and their effect is read from
 * the clock or from currentInterval().
 */
#include "platform/host_pacer.h"

#include "fake_pace_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace veltor {
namespace {

using namespace std::chrono_literals;
using Refusal = HostPacer::Refusal;

const std::string kHost = "http://search.test:80";
const std::string kOther = "http://other.test:80";

struct Fixture {
  // The pacer gets this same clock, so a start time read from it after admit() returns already
  // includes any wait the pacer took.
  std::shared_ptr<FakePaceClock> clock = std::make_shared<FakePaceClock>();
  HostPacer pacer{clock, 7};

  // Admits a request of ORIGIN and ends it at once; the time it started.
  PaceClock::TimePoint ask(const std::string& origin = kHost) {
    // Every call here that is not about stopping passes {} as the stop condition.
    const auto admission = pacer.admit(origin, {});
    EXPECT_TRUE(admission.admitted());
    // Read only after admit() has returned, so the value is the moment the request was let
    // through, not the moment it was asked for.
    const auto at = clock->now();
    // done() is called only for an admission that holds a place, so each place taken is given back
    // before the next ask.
    if (admission.holdsPlace) pacer.done(origin);
    return at;
  }
};

// A rule is exactly four comma-separated numbers, with spaces around them allowed. The cases
// refuse too few or too many fields, a negative, a third field over 100, a non-digit, an empty
// field, empty text and a value too large to read.
TEST(PaceRuleTest, ReadsFourNumbersAndRefusesTheRest) {
  const struct {
    const char* text;
    std::optional<PaceRule> rule;
  } cases[] = {
      {"1,500,20,0", PaceRule{1, 500ms, 20, 0}},
      {" 2 , 0 , 0 , 1000 ", PaceRule{2, 0ms, 0, 1000}},
      {"0,0,100,0", PaceRule{0, 0ms, 100, 0}},
      {"1,500,20", std::nullopt},
      {"1,500,20,0,5", std::nullopt},
      {"1,-500,20,0", std::nullopt},
      {"1,500,101,0", std::nullopt},
      {"1,5x0,20,0", std::nullopt},
      {"1,,20,0", std::nullopt},
      {"", std::nullopt},
      {"1,99999999999,0,0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parsePaceRule(c.text), c.rule) << c.text;
}

TEST(RetryAfterTest, ReadsSecondsAndHttpDates) {
  // Wed, 21 Oct 2015 07:28:00 GMT
  const auto now = std::chrono::system_clock::from_time_t(1445412480);
  EXPECT_EQ(parseRetryAfter("120", now), 120s);
  EXPECT_EQ(parseRetryAfter(" 0 ", now), 0s);
  // A date gives its distance from now: 07:30 is 120 s after 07:28, and the other accepted date
  // form at 07:29 gives 60 s. A date already past gives zero rather than a negative wait.
  EXPECT_EQ(parseRetryAfter("Wed, 21 Oct 2015 07:30:00 GMT", now), 120s);
  EXPECT_EQ(parseRetryAfter("Wednesday, 21-Oct-15 07:29:00 GMT", now), 60s);
  EXPECT_EQ(parseRetryAfter("Wed, 21 Oct 2015 07:00:00 GMT", now), 0s);  // already past
  // Text that is neither a count nor a date, empty text and a signed number all give nullopt.
  EXPECT_EQ(parseRetryAfter("soon", now), std::nullopt);
  EXPECT_EQ(parseRetryAfter("", now), std::nullopt);
  EXPECT_EQ(parseRetryAfter("-5", now), std::nullopt);
}

TEST(HostPacerTest, WithoutARuleNothingWaits) {
  Fixture f;
  const auto first = f.ask();
  // Without a rule, two asks start at the same instant and the clock records no wait at all.
  EXPECT_EQ(f.ask(), first);
  EXPECT_TRUE(f.clock->waits().empty());
}

TEST(HostPacerTest, StartsAreAnIntervalApartWithinTheSpread) {
  Fixture f;
  // The second field is the interval between starts; with no spread, every gap is exactly 500 ms.
  f.pacer.setRule(kHost, PaceRule{0, 500ms, 0, 0});
  const auto a = f.ask();
  const auto b = f.ask();
  const auto c = f.ask();
  EXPECT_EQ(b - a, 500ms);
  EXPECT_EQ(c - b, 500ms);
  // Another host is not paced by this host's rule.
  const auto before = f.clock->now();
  EXPECT_EQ(f.ask(kOther), before);

  // A spread of 20 on a 1000 ms interval keeps each gap within 800 to 1200 ms, which is ±20 %. The
  // 5 s advance first lets the earlier interval lapse, so the first ask under the new rule is not
  // held by the old one.
  f.pacer.setRule(kHost, PaceRule{0, 1000ms, 20, 0});
  f.clock->advance(5s);
  auto last = f.ask();
  auto shortest = PaceClock::TimePoint::duration::max();
  auto longest = PaceClock::TimePoint::duration::zero();
  // Two hundred gaps give the spread room to produce both a shorter and a longer gap, which the
  // strict comparison after the loop requires.
  for (int i = 0; i < 200; ++i) {
    const auto at = f.ask();
    shortest = std::min(shortest, at - last);
    longest = std::max(longest, at - last);
    last = at;
  }
  EXPECT_GE(shortest, 800ms);
  EXPECT_LE(longest, 1200ms);
  EXPECT_LT(shortest, longest);  // spread, not a fixed interval
}

TEST(HostPacerTest, DailyBudgetRefusesUntilTheNextDay) {
  Fixture f;
  // With a budget of 3, the fourth admit is refused with BudgetSpent while another origin is still
  // admitted. After nextDay() the count starts over and an ask succeeds again.
  f.pacer.setRule(kHost, PaceRule{0, 0ms, 0, 3});
  for (int i = 0; i < 3; ++i) f.ask();
  EXPECT_EQ(f.pacer.admit(kHost, {}).refusal, Refusal::BudgetSpent);
  EXPECT_TRUE(f.pacer.admit(kOther, {}).admitted());
  f.clock->nextDay();
  f.ask();
}

TEST(HostPacerTest, RestsAreWaitedWhenShortRefusedWhenLongAndCapped) {
  Fixture f;
  // A 30 s rest is short enough to be waited out inside admit(), so the ask starts exactly 30 s
  // later.
  f.pacer.rest(kHost, 30s);
  const auto start = f.clock->now();
  EXPECT_EQ(f.ask() - start, 30s);

  // A 90 s rest is refused outright and reported whole. Once 40 s have passed, the 50 s left is
  // short enough to be waited, so the limit for waiting lies at or above 50 s and below 90 s.
  f.pacer.rest(kHost, 90s);
  auto refused = f.pacer.admit(kHost, {});
  EXPECT_EQ(refused.refusal, Refusal::Resting);
  EXPECT_EQ(refused.rest, 90s);
  EXPECT_TRUE(f.pacer.admit(kOther, {}).admitted());
  f.clock->advance(40s);  // 50 s left: now waited for
  const auto from = f.clock->now();
  EXPECT_EQ(f.ask() - from, 50s);

  // A 5 h rest is reported only up to kMaxRest.
  f.pacer.rest(kHost, 5h);
  refused = f.pacer.admit(kHost, {});
  EXPECT_EQ(refused.rest, HostPacer::kMaxRest);
}

TEST(HostPacerTest, VerificationPagesDoubleTheIntervalAndCleanRepliesHalveIt) {
  Fixture f;
  f.pacer.setRule(kHost, PaceRule{0, 500ms, 0, 0});
  // Each verification page doubles the interval, so 500 ms becomes 1000 ms. Ten more would pass
  // kMaxBackOff, where it stays.
  f.pacer.noteVerification(kHost);
  EXPECT_EQ(f.pacer.currentInterval(kHost), 1000ms);
  for (int i = 0; i < 10; ++i) f.pacer.noteVerification(kHost);
  EXPECT_EQ(f.pacer.currentInterval(kHost), HostPacer::kMaxBackOff);

  // A verification page among clean replies starts the count again.
  f.pacer.noteClean(kHost);
  f.pacer.noteClean(kHost);
  f.pacer.noteVerification(kHost);
  EXPECT_EQ(f.pacer.currentInterval(kHost), HostPacer::kMaxBackOff);

  // One round is kCleanToHalve clean notes and halves the interval once. Ten rounds would take it
  // below 500 ms, but it stops at the rule's own interval.
  const auto cleanRounds = [&](int rounds) {
    for (int i = 0; i < rounds * HostPacer::kCleanToHalve; ++i) f.pacer.noteClean(kHost);
  };
  cleanRounds(1);
  EXPECT_EQ(f.pacer.currentInterval(kHost), HostPacer::kMaxBackOff / 2);
  cleanRounds(10);
  EXPECT_EQ(f.pacer.currentInterval(kHost), 500ms);  // back to the rule, no lower

  // A host without a rule is asked as before; one paced only by its requests at once backs off
  // from a second.
  f.pacer.noteVerification(kOther);
  EXPECT_EQ(f.pacer.currentInterval(kOther), 0ms);
  // This rule has a limit of requests at once but no interval, so the back-off starts from 1000 ms
  // instead of doubling zero.
  f.pacer.setRule(kOther, PaceRule{4, 0ms, 0, 0});
  f.pacer.noteVerification(kOther);
  EXPECT_EQ(f.pacer.currentInterval(kOther), 1000ms);
  const auto a = f.ask(kOther);
  EXPECT_EQ(f.ask(kOther) - a, 1000ms);
  // One halving round takes 1000 ms straight back to the rule's 0 ms, not to 500 ms.
  for (int i = 0; i < HostPacer::kCleanToHalve; ++i) f.pacer.noteClean(kOther);
  EXPECT_EQ(f.pacer.currentInterval(kOther), 0ms);
}

// A host at its limit of requests at once makes its next request wait for a place; requests of
// other hosts go on meanwhile, and a stop ends the wait.
TEST(HostPacerTest, RequestsAtOnceWaitForAPlaceWithoutHoldingOtherHosts) {
  Fixture f;
  f.pacer.setRule(kHost, PaceRule{1, 0ms, 0, 0});
  const auto first = f.pacer.admit(kHost, {});
  // The rule allows one request at once and this admission holds that place, so the admit started
  // next must wait.
  ASSERT_TRUE(first.holdsPlace);

  std::atomic<bool> admitted{false};
  auto waiting = std::async(std::launch::async, [&] {
    const auto admission = f.pacer.admit(kHost, {});
    admitted = admission.admitted();
    f.pacer.done(kHost);
  });
  // The other origin is admitted while the kHost request is still waiting, and that waiter has not
  // been admitted yet.
  EXPECT_TRUE(f.pacer.admit(kOther, {}).admitted());
  EXPECT_FALSE(admitted.load());
  // Releasing the first place lets the waiting admit through; get() joins the waiter before its
  // result is checked.
  f.pacer.done(kHost);
  waiting.get();
  EXPECT_TRUE(admitted.load());

  // The place is taken again so the next admit waits, this time with a stop callback that is then
  // turned true.
  ASSERT_TRUE(f.pacer.admit(kHost, {}).holdsPlace);
  std::atomic<bool> stop{false};
  auto stopped = std::async(std::launch::async, [&] {
    return f.pacer.admit(kHost, [&] { return stop.load(); }).refusal;
  });
  stop = true;
  // The stopped admit took no place, so the only done() needed is for the place held since just
  // above.
  EXPECT_EQ(stopped.get(), Refusal::Stopped);
  f.pacer.done(kHost);
}

TEST(HostPacerTest, AStopEndsAWaitForTheInterval) {
  Fixture f;
  f.pacer.setRule(kHost, PaceRule{0, 10000ms, 0, 0});
  f.ask();
  // Just after a start under a 10 s interval, a stop callback that is already true ends the
  // interval wait at once with Stopped.
  EXPECT_EQ(f.pacer.admit(kHost, [] { return true; }).refusal, Refusal::Stopped);
}

}  // namespace
}  // namespace veltor
