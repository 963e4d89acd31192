/*
 * Builds font family lists for the windows: a requested family resolves to the first installed
 * name of its alias group, followed by the installed Simplified Chinese fallbacks. uiFont gets its
 * list from familiesFor, which caches each answer. installFontSubstitutes registers the same
 * fallbacks with QFont for alias names the machine lacks. The fallback list itself is computed
 * once, on first use.
 */
#include "shell/fonts.h"

#include <QFontDatabase>
#include <QHash>
#include <QStringList>

namespace veltor {
namespace {

// Names under which the families of the forms are installed on other systems.
const QList<QStringList>& aliasGroups();

// A family that belongs to no alias group stands alone: "Verdana" yields just {"Verdana"}.
QStringList knownNames(const QString& family) {
  for (const QStringList& names : aliasGroups()) {
    if (names.contains(family)) return names;
  }
  return {family};
}

// Installed Chinese families, best first: the Simplified Chinese forms of the sans families, then
// anything that declares Simplified Chinese.
const QStringList& chineseFallbacks() {
  static const QStringList fallbacks = [] {
    const QStringList preferred = {
        QStringLiteral("Noto Sans CJK SC"),    QStringLiteral("Noto Sans SC"),
        QStringLiteral("Source Han Sans SC"),  QStringLiteral("Source Han Sans CN"),
        QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("WenQuanYi Zen Hei"),
        QStringLiteral("Droid Sans Fallback"), QStringLiteral("Noto Serif CJK SC"),
        QStringLiteral("AR PL UMing CN"),
    };
    QStringList found;
    for (const QString& family : preferred) {
      if (QFontDatabase::hasFamily(family)) found.append(family);
    }
    // Only when no preferred family is installed does it take the first family declared for
    // Simplified Chinese; the list may still stay empty.
    if (found.isEmpty()) {
      const QStringList declared = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
      if (!declared.isEmpty()) found.append(declared.first());
    }
    return found;
  }();
  return fallbacks;
}

QStringList familiesFor(const QString& family) {
  // The static cache has no lock, so every call must come from the window thread.
  static QHash<QString, QStringList> cache;
  auto it = cache.constFind(family);
  if (it != cache.constEnd()) return it.value();
  QStringList families;
  for (const QString& name : knownNames(family)) {
    if (QFontDatabase::hasFamily(name)) {
      families.append(name);
      // Only the first installed alias is kept: on a machine with SimSun but not 宋体, "宋体" gives
      // SimSun followed by the fallbacks.
      break;
    }
  }
  families.append(chineseFallbacks());
  cache.insert(family, families);
  return families;
}

const QList<QStringList>& aliasGroups() {
  static const QList<QStringList> groups = {
      {QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("NSimSun")},
      {QStringLiteral("微软雅黑"), QStringLiteral("Microsoft YaHei")},
      {QStringLiteral("黑体"), QStringLiteral("SimHei")},
  };
  return groups;
}

}  // namespace

void installFontSubstitutes() {
  for (const QStringList& names : aliasGroups()) {
    for (const QString& name : names) {
      // Names that are installed or already have substitutes are skipped, so a second call changes
      // nothing.
      if (QFontDatabase::hasFamily(name) || !QFont::substitutes(name).isEmpty()) continue;
      QStringList substitutes;
      for (const QString& other : names) {
        if (other != name && QFontDatabase::hasFamily(other)) substitutes.append(other);
      }
      substitutes.append(chineseFallbacks());
      QFont::insertSubstitutions(name, substitutes);
    }
  }
}

QFont uiFont(const QString& family, int pixels, bool bold) {
  QFont font;
  const QStringList families = familiesFor(family);
  // The list is empty only when no alias is installed and there is no Chinese fallback; the font
  // then asks for the bare requested name.
  if (families.isEmpty()) {
    font.setFamily(family);
  } else {
    font.setFamilies(families);
  }
  font.setPixelSize(pixels);
  font.setBold(bold);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

}  // namespace veltor
