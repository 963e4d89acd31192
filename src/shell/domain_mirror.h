#pragma once

// The domain boxes of the site query, the PageRank batch, the Whois lookup, the friendly link check
// and the external link analysis mirror each other: what the user types or picks in one is copied
// into the others. Each feature names the boxes it copies into; the copies are written with the
// boxes' signals blocked, so a copy is no typing by the user and runs no change handler. A
// pick-only list (a batch being browsed) keeps its entry.

#include <QString>

#include <initializer_list>

class QWidget;

namespace veltor {

// Copies TEXT into the inputs named TARGETS in SOURCE's window (none when SOURCE has no window of
// its own yet).
void mirrorDomainText(const QWidget* source, const QString& text,
                      std::initializer_list<const char*> targets);

}  // namespace veltor
