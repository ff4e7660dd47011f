#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTranslator>

namespace tunevert {

// The languages the window has a translation for besides English, its own: "de", "es", "fr".
QStringList WindowLanguages();

// The first of the user's languages (a locale's uiLanguages(), best first: "de-AT", "de") that
// is English or one of Available; "" for English or when none is. English comes first when the
// user ranks it above a language we have.
QString ChooseWindowLanguage(const QStringList& UiLanguages, const QStringList& Available);

// The window's texts, and the toolkit's own dialogs, in the locale's language while this lives.
class TWindowTranslation {
 public:
  explicit TWindowTranslation(const QLocale& Locale = QLocale::system());
  ~TWindowTranslation();
  TWindowTranslation(const TWindowTranslation&) = delete;
  TWindowTranslation& operator=(const TWindowTranslation&) = delete;

  // "" while the window speaks English.
  const QString& Language() const { return FLanguage; }

 private:
  QString FLanguage;
  QTranslator FOwn, FToolkit;
  bool FOwnInstalled = false, FToolkitInstalled = false;
};

}  // namespace tunevert
