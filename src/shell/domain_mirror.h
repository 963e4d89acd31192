#pragma once

// The domain boxes of the panels mirror each other (the site query, the PageRank batch, the Whois
// lookup, the friendly link check, the external link analysis): what the user types or picks in
// one is copied into the others. Each feature declares its panel's box (FeaturePanel::domainBox);
// the frame names them all on its window, and a panel's change handler copies its text into the
// others. The copies are written with the boxes' signals blocked, so a copy is no typing by the
// user and runs no change handler. A pick-only list (a batch being browsed) keeps its entry.

#include <QString>
#include <QStringList>

class QWidget;

namespace veltor {

// Names the domain boxes of WINDOW's panels (the frame, once its features made their panels).
void setDomainBoxes(QWidget* window, const QStringList& names);

// Copies TEXT into the domain boxes of SOURCE's window other than SOURCE (none when SOURCE has no
// window of its own yet, or its window names no domain boxes).
void mirrorDomainText(const QWidget* source, const QString& text);

}  // namespace veltor
